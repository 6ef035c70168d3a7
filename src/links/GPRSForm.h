#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class Station;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// How long each step of the modem dialogue takes. The defaults are the
// gateway's own; a test shortens them all together.
struct GprsTimings {
    int framingMs = 1000;        // quiet time that ends a received chunk
    int deleteMs = 1000;         // from the read command to the delete
    int clearSimMs = 10000;      // between deletes of the SIM clearing run
    int searchWaitMs = 2000;     // for the answer to "AT" on each port
    int activationWaitMs = 2000; // between text mode and the notification request
    int answerTimeoutMs = 10000; // for the prompt and for the send confirmation
    // The waits of the reply procedures: list of rooms, list of macros, one message.
    int roomsStepMs = 1000, roomsAfterMs = 10000;
    int macrosBeforeMs = 2000, macrosStepMs = 500, macrosAfterMs = 3000;
    int singleBeforeMs = 2000, singleStepMs = 500;

    // Every duration multiplied by `factor` (at least 1 ms where it was not 0).
    GprsTimings scaled(double factor) const;
};

// The SMS gateway's window: finds the GSM modem, sets it up for text mode and
// notifications, frames what it sends, fetches, interprets and deletes each new
// message, and carries out the send dialogue of every reply, all logged in the
// comms list.
class GPRSForm : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(int area, int preset)> goAreaPreset;
        std::function<void(const QString& macro)> runMacro;
        // True while the station shuts down: its closing asks nothing.
        std::function<bool()> programClosing;
    };

    // The most announced positions that wait for their read at one time; a
    // modem announcing more is misbehaving, and what is beyond is not read.
    static constexpr int kMaxPendingReads = 100;

    GPRSForm(Station& station, Hooks hooks, GprsTimings timings = {}, QWidget* parent = nullptr);
    ~GPRSForm() override;

    // The modem search; true when a modem answered.
    bool Form_Load();
    // The set-up of a found modem. Without one the window unloads: the gateway is off.
    void Form_Activate();
    bool modemFound() const { return m_modemFound; }

    void AddtoCommsList(const QString& text);
    QStringList commsLines() const;

    // The reply procedures. Each runs one send dialogue per message; a reply
    // asked for while another is going out follows it.
    void SendListofRooms(const QString& PhoneNumber);
    void SendListofMacros(const QString& PhoneNumber);
    void SendAreaStatus(const QString& PhoneNumber, int Area);
    void SendError(const QString& PhoneNumber);

    // The command interpreter's entry: one unread message and its sender.
    void interpretMessage(const QString& sender, const QString& message);

    // Closing by the program asks nothing.
    void closeByProgram();
    // True once the window has closed or the station shuts down: every wait
    // of a dialogue in progress ends and nothing more is written.
    bool stopping() const;

    // Saves the numbers typed into the allowed-senders box as the setting
    // SMSAllowedSenders; an entry that is no phone number is refused with a
    // message and nothing is saved. True when saved.
    bool saveAllowedSenders();

    QSerialPort& MSComm1() { return m_port; }
    int MessageIndex() const { return m_MessageIndex; }
    // Announced positions still waiting for their read.
    int pendingReads() const { return int(m_pendingPositions.size()); }
    // The device the modem was found on.
    QString portName() const { return m_device; }

    // The ports the search tries: the setting SMSModemPorts (comma-separated
    // devices) or the numbered ports 3 to 16 that exist.
    static QStringList candidatePorts(const QString& setting, const QString& devicePrefix);
    void setDevicePrefix(const QString& prefix) { m_devicePrefix = prefix; }

signals:
    // The operator closed the window: the gateway stays off until the next start.
    void stoppedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Member {
        int beforeMs, stepMs, afterMs;
        bool shortPreview;
    };
    struct Command {
        QString log;
        QByteArray bytes;
        std::function<void(bool written)> after;
    };

    void applySerialSettings();
    bool openPort(const QString& device);
    void onSerialEvent();
    void EmptyInputBufferTimer_Timer();
    void DeleteMessageTimer_Timer();
    void ClearSimCardTimer_Timer();
    void ClearListButton_Click();

    // Writes a command now, or after the running send exchange has its answer.
    void command(const QString& log, const QByteArray& bytes, std::function<void(bool)> after = {});
    bool writeNow(const QByteArray& bytes);
    void flushCommands();
    void queueReply(std::function<void()> reply);
    void runReplies();
    bool sendDialogue(const QString& number, const QString& text, const Member& m);
    void sendParts(const QString& number, const QStringList& parts, const Member& m);
    // Each returns false when the window stopped during the wait.
    bool waitMs(int ms);
    bool waitWhile(const std::function<bool()>& keepWaiting, int ms);
    void readNextPending();
    void shutDownLink();
    void error(const QString& text);
    void warning(const QString& text);

    Station& m_station;
    Hooks m_hooks;
    GprsTimings m_t;
    QString m_devicePrefix;
    QString m_device;
    QSerialPort m_port;
    QTimer m_EmptyInputBufferTimer;
    QTimer m_DeleteMessageTimer;
    QTimer m_ClearSimCardTimer;
    QListWidget* m_CommsListbox = nullptr;
    QPushButton* m_ClearListButton = nullptr;
    QLabel* m_CommsDialogLabel = nullptr;
    QLabel* m_SystemTalkLabel = nullptr;
    QLabel* m_PhoneNumberLabel = nullptr;
    QLabel* m_MessageLabel = nullptr;
    QLineEdit* m_allowedSenders = nullptr;
    QPushButton* m_saveSenders = nullptr;

    int m_MessageIndex = 0;
    int m_readSentFor = 0; // the position whose read command went out
    // Notified positions waiting for their read, in order of notification.
    QList<int> m_pendingPositions;
    bool m_PortOpenFailed = false;
    bool m_OKReceived = false;
    bool m_modemFound = false;
    int m_SimSlot = 0;
    bool m_programClose = false;
    bool m_stopped = false;

    // The send exchange: from "AT+CMGS" to the modem's final answer nothing else is written.
    bool m_exchangeOpen = false;
    bool m_awaitPrompt = false, m_awaitAnswer = false;
    bool m_prompt = false, m_answer = false, m_errorReply = false;
    QList<Command> m_held;
    QList<std::function<void()>> m_replies;
    bool m_replying = false;
};
