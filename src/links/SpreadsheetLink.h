#pragma once

#include <QDBusConnection>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QWidget>

class MacroRuntime;
class NetLink;
class QDBusPendingCallWatcher;
class QLabel;
class QPushButton;
class QScrollBar;
class Station;

// "DDE communications": mirrors the current preset of every area into a
// spreadsheet peer on the session bus and takes requests back from it. Area i
// owns row i + 3 of the sheet: the station pokes the preset into column 2
// ("R<row>C2") and hears column 3 ("R<row>C3") through the peer's
// ItemChanged, where a preset number or a macro name is typed. The peer is
// only the bus name of the setting SpreadsheetPeer, at the object path of
// SpreadsheetTopic.
class DDEform : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreas = 255;
    static constexpr const char* kPeerKey = "SpreadsheetPeer";
    static constexpr const char* kTopicKey = "SpreadsheetTopic";
    static constexpr const char* kDefaultTopic = "/sheet1";
    static constexpr int kLinkTimeoutMs = 5000;
    // A request is used as a macro name up to this many characters.
    static constexpr int kMaxRequest = 50;

    DDEform(Station& station, NetLink& net, MacroRuntime& runtime, const QDBusConnection& bus,
            QWidget* parent = nullptr);
    ~DDEform() override;

    // Every activation: the first one links the rows to the peer; then the
    // timers run and Exit shows (unless the link timed out).
    void Form_Activate();

    void Checkarraytimer_Timer();
    void comparetimer_Timer();
    void RequestsTimer_Timer();
    // Queues the request of an area unless one of that area is pending.
    void QueueAreaRequest(int Index);

    QLabel* AreaNumberLabel(int i) const { return m_rows.value(i - 1).number; }
    QLabel* AreaisinPresetLabel(int i) const { return m_rows.value(i - 1).preset; }
    QLabel* IncomingRequestlabel(int i) const { return m_rows.value(i - 1).request; }
    QLabel* statuslabel() const { return m_statuslabel; }
    QPushButton* exitbutton() const { return m_exitbutton; }
    // The keyed queue: (area, "A:" + area + "P:" + request) oldest first.
    const QList<QPair<int, QString>>& AreaRequestQueue() const { return m_queue; }

    QTimer Checkarraytimer;
    QTimer comparetimer;
    QTimer RequestsTimer;

    // How long linking waits for the peer's answers.
    void setLinkTimeout(int ms) { m_linkTimeoutMs = ms; }
    bool linking() const { return m_pending > 0; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private Q_SLOTS:
    void peerItemChanged(const QString& item, const QString& text);

private:
    struct Row {
        QLabel* number = nullptr;
        QLabel* preset = nullptr;
        QLabel* request = nullptr;
    };

    void buildRows();
    void startLink();
    void linkAnswered(int area, QDBusPendingCallWatcher* call);
    void finishLink();
    void runTimers();
    void setPresetLabel(int area, const QString& text);
    void poke(const QString& item, const QString& text);

    Station& m_station;
    NetLink& m_net;
    MacroRuntime& m_runtime;
    QDBusConnection m_bus;
    QString m_peer;
    QString m_topic;
    QList<Row> m_rows;
    QLabel* m_statuslabel = nullptr;
    QPushButton* m_exitbutton = nullptr;
    QScrollBar* m_VScroll1 = nullptr;
    QList<QPair<int, QString>> m_queue;
    bool m_FirstActivation = true;
    bool m_linked = false;
    int m_pending = 0;
    bool m_timedOut = false;
    bool m_peerMissing = false;
    int m_linkTimeoutMs = kLinkTimeoutMs;
};
