#pragma once

#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>

class Station;
class QListWidget;
class QTableWidget;

// What a run needs from the rest of the station.
struct RollCallRunHooks {
    // Sends a packet given as hex text; the checksum is added on the way.
    std::function<bool(const QString& hexText)> sendCustomCode;
    // Mails one message with one attached file; false with the reason when
    // the mail cannot be sent.
    std::function<bool(const QString& recipients, const QString& subject, const QString& attachment,
                       QString* error)>
        sendMail;
    std::function<void(const QString& macro)> runMacro;
};

// One run of roll calls: asks each queued device for its firmware version,
// records the answers in each roll call's results file and, when devices
// stayed silent, takes the roll call's actions. The window closes itself
// (and goes) when the run is over.
class RollCallProgressForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMs = 300;
    static constexpr int kTries = 3;

    RollCallProgressForm(Station& station, RollCallRunHooks hooks, QWidget* owner = nullptr);

    bool RollCall(const QString& rollCallName, QString* error = nullptr);
    void Response(int device, int box, int versionHigh, int versionLow);
    void RollcallActions();
    // The work of one timer tick; tests call it to walk a run by hand.
    void RollcallTimer_Timer();

    // The results file of a roll call: its name with every character other
    // than letters, digits, blank, "-" and "_" written as "%" and the two hex
    // digits of each of its UTF-8 bytes; one file per name.
    static QString resultsFileName(const QString& rollCallName);
    QString resultsPath(const QString& rollCallName) const;

    QTimer& RollcallTimer() { return m_timer; }
    bool ended() const { return m_ended; }

private:
    void finish();
    void report(const QString& origin, const QString& text);
    bool waitingRow(int row) const;

    Station& m_station;
    RollCallRunHooks m_hooks;
    QTableWidget* m_grid;
    QListWidget* m_names;
    QTimer m_timer;
    int m_nextRequestRow = 0;
    bool m_ended = false;
};
