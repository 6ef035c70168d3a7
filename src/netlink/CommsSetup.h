#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <functional>

class Station;

// Brings the station onto the lighting network with the live comms settings:
// either hands over to the server link, or opens the PC node's serial port
// (with a bounded retry while another program holds it) and announces the
// station with its identity. A PC node that goes away while open (an adapter
// unplugged) is reported once and the port opened again every few seconds.
class CommsSetup : public QObject {
    Q_OBJECT
public:
    // Attempts on a port that another program holds, about a second apart.
    static constexpr int kBusyAttempts = 5;
    // Error numbers of the set-up's messages.
    static constexpr int kPortInUse = 8005;
    static constexpr int kInvalidPort = 8002;
    // The user may not open the device (no retries: waiting does not help).
    static constexpr int kPermissionDenied = 70;
    // How often a port whose node went away is tried again.
    static constexpr int kReopenIntervalMs = 5000;

    using Send = std::function<void(const QByteArray& packetText)>;

    CommsSetup(Station& station, QSerialPort& port, Send send, QObject* parent = nullptr);

    // The device of a stored port: a bare number N is /dev/ttyS(N-1), anything
    // else is taken as the device path.
    static QString portDevice(const QString& comport);
    // The set-up's error number for a port that failed to open on `device`.
    // The port layer reports a device another program holds and a device the
    // user may not open alike; the device itself tells them apart.
    static int openFailure(QSerialPort::SerialPortError error, const QString& device);
    // The message of a device the user may not open.
    static QString permissionDeniedText(const QString& device);

    void GetCommsMethod();
    // The frames "AA", "AA" + each 6-character piece of StationIdentity, "ZZ".
    void sendStartAnnouncement();

    bool serverMode() const { return m_serverMode; }

    // True from the loss of the PC node until its port opens again.
    bool portLost() const { return m_portLost; }
    // One attempt to open the port of a lost node again; announces the
    // station when it opens. The reopen timer runs it every kReopenIntervalMs.
    void reopenLostPort();
    const QTimer& reopenTimer() const { return m_reopenTimer; }
    // No more attempts to open a lost port (a new comms set-up, or the shutdown).
    void stopReopening();

    // The server branch, supplied by the server link: binds its sockets and
    // starts its poll; the leave hook stops the poll and hides the lamps.
    std::function<void(const QString& primary, const QString& secondary, const QString& localIp)>
        enterServerMode;
    std::function<void()> leaveServerMode;
    // Takes the texts `frames`, in that order, out of the outbox where they
    // still wait there; supplied by the network link.
    std::function<qsizetype(const QList<QByteArray>& frames)> dropWaiting;

    // A short text naming this installation; its pieces form the start announcement.
    QString StationIdentity;
    // The hex text of StationIdentity after a serial start ("C" + HHMMSS from
    // the shutdown on); the inbox decoder compares announcements with it.
    QString StartMarker;
    QString PrimaryServerName;
    QString SecondaryServerName;

signals:
    // The method chosen: true = server mode (menu item tcp), false = serial (Comport).
    void commsMethodChosen(bool serverMode);
    // A busy port is about to be tried again (attempt 1 to 4).
    void openRetrying(int attempt);

private:
    void setUpSerial();
    // True (and said in the trace) once the station stops: the set-up goes no further.
    bool abandoned();
    void portError(QSerialPort::SerialPortError error);
    QString deviceName() const;
    // Applies the settings and opens the port; 0 or the error number.
    int openPort(QString* settingsText);
    // An announcement still waiting for the node of the port being left
    // would greet the node of the port opened next before its own does.
    void dropWaitingAnnouncement();

    Station& m_station;
    QSerialPort& m_port;
    Send m_send;
    bool m_serverMode = false;
    bool m_portLost = false;
    // The device the port was last opened on.
    QString m_device;
    QTimer m_reopenTimer;
    // The frames of the last announcement.
    QList<QByteArray> m_announcement;
};
