/*
 * Turns the stored comms settings into either a call of the server hooks or an open serial port
 * that has been sent the start announcement. GetCommsMethod is the entry: it ends any reopening
 * and takes back an announcement that still waits, then follows one branch. When an open port is
 * lost, portError sets m_portLost and starts the timer, whose ticks run reopenLostPort until
 * openPort succeeds. The first set-up and the reopening share openPort and end in
 * sendStartAnnouncement.
 */
#include "netlink/CommsSetup.h"
#include "netlink/ComPortNumbering.h"

#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/SerialReception.h"

#include <QApplication>
#include <QSerialPort>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kPortInUseText =
    QStringLiteral("The Com port is in use. Perhaps another program already has it open. (If you are running "
                   "LumarothServer on this machine, it will be using this COM Port) ");

// Strips the space character only; QByteArray::trimmed would take tabs and line ends too. "AA   "
// gives "AA", and a text of spaces alone gives an empty one.
QByteArray trimBlanks(const QByteArray& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == ' ')
        ++from;
    while (to > from && text.at(to - 1) == ' ')
        --to;
    return text.mid(from, to - from);
}

} // namespace

// Station and port are held by reference and must outlive this object. The timer is only prepared
// here; portError starts it.
CommsSetup::CommsSetup(Station& station, QSerialPort& port, Send send, QObject* parent)
    : QObject(parent), m_station(station), m_port(port), m_send(std::move(send)) {
    m_reopenTimer.setObjectName(QStringLiteral("PortReopenTimer"));
    m_reopenTimer.setInterval(kReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, &CommsSetup::reopenLostPort);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CommsSetup::portError);
}

QString CommsSetup::portDevice(const QString& comport) {
    // One numbering for the whole station: the comms page lists by it too.
    return ComPortNumbering::comPortSettingDevice(comport);
}

int CommsSetup::openFailure(QSerialPort::SerialPortError error, const QString& device) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return kInvalidPort;
    case QSerialPort::OpenError: // this port object has it open already
        return kPortInUse;
    case QSerialPort::PermissionError: {
        // Another program's lock file or exclusive hold gives the same error
        // as a device the user may not open; an open of our own tells which.
        const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The device opens for this user, so the rights are in order and the refusal came from
        // another holder, such as a lock file.
        if (fd >= 0) {
            ::close(fd);
            return kPortInUse;
        }
        // An exclusive hold makes the probe fail with EBUSY, which counts as in use and is
        // retried; missing rights end the set-up at the first try.
        return errno == EACCES || errno == EPERM ? kPermissionDenied : kPortInUse;
    }
    default:
        return int(error);
    }
}

QString CommsSetup::permissionDeniedText(const QString& device) {
    return QStringLiteral("This user has no permission to open the serial port ") + device +
           QStringLiteral(
               ". On Debian, make the user a member of the dialout group (sudo adduser <user> dialout) "
               "and log in again.");
}

// openPort records m_device only on success, so a loss is reported for the device really opened,
// even if the comport setting has changed since. Before the first success the setting is used.
QString CommsSetup::deviceName() const {
    return m_device.isEmpty() ? portDevice(m_station.config().comport) : m_device;
}

void CommsSetup::stopReopening() {
    m_portLost = false;
    m_reopenTimer.stop();
}

void CommsSetup::GetCommsMethod() {
    stopReopening();
    dropWaitingAnnouncement();
    const ConfigFormSettings& config = m_station.config();
    PrimaryServerName = config.hostname;
    SecondaryServerName = config.secondaryhostname;
    // Set before the signal and before either branch, because portError and reopenLostPort test it
    // and do nothing for the port in server mode.
    m_serverMode = config.useTCP;
    emit commsMethodChosen(m_serverMode);

    if (m_serverMode) {
        if (enterServerMode)
            enterServerMode(PrimaryServerName, SecondaryServerName, config.LRTCPIPLocalIP);
        return;
    }
    m_station.timers().PollTimer.stop();
    if (leaveServerMode)
        leaveServerMode();
    // Returns only when the port is open and greeted, the attempts are given up or the station
    // stops; the pauses run inside this call.
    setUpSerial();
}

// Fills settingsText before any check, so the caller has it on failure too: baud 9600, parity
// "None", 8 data bits and 1 stop bit give "9600,N,8,1". The port must be closed on entry, since
// opening an open one fails.
int CommsSetup::openPort(QString* settingsText) {
    const ConfigFormSettings& config = m_station.config();
    *settingsText = config.baud1.trimmed() + QLatin1Char(',') + config.parity1.trimmed().left(1) +
                    QLatin1Char(',') + config.databits1.trimmed() + QLatin1Char(',') +
                    config.stopbits1.trimmed();

    const QString device = portDevice(config.comport);
    if (device.isEmpty())
        return kInvalidPort;
    m_port.setPortName(device);

    // Settings the serial driver cannot do are refused before the port is touched.
    constexpr int kUnsupported = int(QSerialPort::UnsupportedOperationError);
    bool ok = false;
    const int baud = config.baud1.trimmed().toInt(&ok);
    if (!ok || baud <= 0 || !m_port.setBaudRate(baud))
        return kUnsupported;

    // Only the first letter counts, in either case: "Even", "EVEN" and "e" are the same. An empty
    // setting must be refused here, before at(0) reads it.
    const QString letter = config.parity1.trimmed().left(1).toLower();
    if (letter.isEmpty())
        return kUnsupported;
    QSerialPort::Parity parity;
    switch (letter.at(0).toLatin1()) {
    case 'n':
        parity = QSerialPort::NoParity;
        break;
    case 'e':
        parity = QSerialPort::EvenParity;
        break;
    case 'o':
        parity = QSerialPort::OddParity;
        break;
    case 'm':
        parity = QSerialPort::MarkParity;
        break;
    case 's':
        parity = QSerialPort::SpaceParity;
        break;
    default:
        return kUnsupported;
    }
    m_port.setParity(parity);

    const int bits = config.databits1.trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return kUnsupported;
    // Qt's DataBits values are the bit counts themselves, so the range check above is what makes
    // this cast valid.
    m_port.setDataBits(QSerialPort::DataBits(bits));

    const QString stop = config.stopbits1.trimmed();
    if (stop == QLatin1String("1"))
        m_port.setStopBits(QSerialPort::OneStop);
    else if (stop == QLatin1String("2"))
        m_port.setStopBits(QSerialPort::TwoStop);
    else
        return kUnsupported; // 1.5 stop bits do not exist on this platform
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    if (m_port.open(QIODevice::ReadWrite)) {
        m_device = device;
        return 0;
    }
    return openFailure(m_port.error(), device);
}

// Writes the trace line each time it finds a stop, so a caller returns on the first true and the
// line appears once per set-up.
bool CommsSetup::abandoned() {
    if (!ProgramStart::stopRequested())
        return false;
    m_station.AddDebug(QStringLiteral("Comms set-up abandoned: Lumaroth is closing"));
    return true;
}

// Each round closes the port, pauses 200 ms and 800 ms, then tries to open it. Only a busy port
// leads to another round; success and every other error leave the loop.
void CommsSetup::setUpSerial() {
    const QString comport = m_station.config().comport.trimmed();
    int attempts = 0;
    // A stop ends each pause at once: the station is on its way down, so the
    // port is neither opened nor greeted after it. A port already open stays
    // so for the shutdown's goodbye.
    for (;;) {
        if (abandoned())
            return;
        m_port.close();
        m_station.waiter().Waitfor(200);
        if (abandoned())
            return;
        m_port.close();
        m_station.setTitleProgress(QStringLiteral("Comms Problem - retrying"));
        m_station.waiter().Waitfor(800);
        if (abandoned())
            return;

        QString settingsText;
        const int error = openPort(&settingsText);
        if (error == 0) {
            m_station.monitor().MonitorAdditem(
                QStringLiteral("System"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
                QStringLiteral("Initialise Comms ") + settingsText + QStringLiteral(" COM:") + comport,
                QString(), QString(), QString(), QString());
            m_station.waiter().Waitfor(800);
            if (abandoned())
                return;
            sendStartAnnouncement();
            return;
        }
        m_station.AddDebug(QStringLiteral("Opening serial port ") + m_station.config().comport +
                           QStringLiteral(" failed with error ") + QString::number(error) +
                           QStringLiteral(": ") + m_port.errorString());
        // With kBusyAttempts at 5, failures 1 to 4 beep, emit openRetrying with that number and go
        // round again; the fifth shows the message and ends the set-up.
        if (error == kPortInUse) {
            ++attempts;
            if (attempts < kBusyAttempts) {
                QApplication::beep();
                emit openRetrying(attempts);
                continue;
            }
            showMessage(kPortInUseText, QMessageBox::Critical);
        } else if (error == kPermissionDenied) {
            showMessage(permissionDeniedText(portDevice(comport)), QMessageBox::Critical);
        } else if (error == kInvalidPort) {
            showMessage(QStringLiteral("There is some problem with that port number ") +
                            (comport.isEmpty() ? QStringLiteral("0") : comport),
                        QMessageBox::Critical);
        } else {
            showMessage(QStringLiteral("There has been an error ") + QString::number(error) +
                            QStringLiteral(" during getting comms method"),
                        QMessageBox::Critical);
        }
        return;
    }
}

void CommsSetup::portError(QSerialPort::SerialPortError error) {
    // A lost port can raise several errors, and m_portLost lets only the first one through. Errors
    // while the port is not open, such as those of a failed attempt, are left to openPort's
    // result.
    if (m_portLost || m_serverMode || !SerialReception::isPortLoss(error) || !m_port.isOpen())
        return;
    m_portLost = true;
    const QString device = deviceName();
    m_station.AddDebug(QStringLiteral("Serial port ") + device + QStringLiteral(" lost: ") +
                       m_port.errorString());
    m_station.monitor().MonitorAdditem(
        QStringLiteral("ERROR ***"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("The PC node on ") + device +
            QStringLiteral(" has gone away; the port is closed and opened again every 5 s"),
        QString(), QString(), QString(), QString());
    // Until it is closed the port wakes the loop on every turn. Not closed
    // here: the port is still inside its own notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again because this runs on a later turn of the event loop: if stopReopening
            // has cleared the flag by then, the port may have been opened anew and must stay open.
            if (m_portLost)
                m_port.close();
        },
        Qt::QueuedConnection);
    m_reopenTimer.start();
}

void CommsSetup::reopenLostPort() {
    if (!m_portLost || m_serverMode) {
        stopReopening();
        return;
    }
    // A direct call may come before the close queued by portError has run, and a port that is
    // still open cannot be opened again.
    m_port.close();
    QString settingsText;
    if (openPort(&settingsText) != 0) {
        m_port.close();
        return; // still away: the timer tries again
    }
    stopReopening();
    // Has to precede sendStartAnnouncement, which overwrites m_announcement: called afterwards, it
    // would take back the new frames instead of the old ones.
    dropWaitingAnnouncement();
    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()),
                                       QStringLiteral("Initialise Comms ") + settingsText +
                                           QStringLiteral(" COM:") + m_station.config().comport.trimmed(),
                                       QString(), QString(), QString(), QString());
    sendStartAnnouncement();
}

// Cuts the identity into pieces of six bytes, one byte per Latin-1 character. "Foyer desk" is sent
// as "AA", "AAFoyer ", "AAdesk", "ZZ"; an empty identity gives just "AA" and "ZZ". StartMarker
// covers the whole identity, including blank pieces that are not sent.
void CommsSetup::sendStartAnnouncement() {
    const QByteArray identity = StationIdentity.toLatin1();
    const QString marker = packet::RS232HexText(identity);
    QList<QByteArray> frames{QByteArrayLiteral("AA")};
    for (qsizetype at = 0; at < identity.size(); at += 6) {
        const QByteArray frame = QByteArrayLiteral("AA") + identity.mid(at, 6);
        // A piece of blanks only would be a bare "AA", the start of a new
        // announcement. Only blanks count: a tab or line end is a character.
        if (trimBlanks(frame) != "AA")
            frames << frame;
    }
    frames << QByteArrayLiteral("ZZ");
    for (const QByteArray& frame : std::as_const(frames))
        m_send(frame);
    // Kept because dropWaitingAnnouncement must name the same texts in the same order to find them
    // in the outbox.
    m_announcement = frames;
    StartMarker = marker;
}

void CommsSetup::dropWaitingAnnouncement() {
    // Meant for the node of the port that is closed now (one that never
    // echoed it, as a wrong device does not): the port opened next gets an
    // announcement of its own, and only that one.
    if (m_announcement.isEmpty() || !dropWaiting)
        return;
    // The exchange empties m_announcement before the hook runs, so the same frames are not asked
    // for twice. A result of 0 means none was waiting any more, and nothing is traced.
    if (dropWaiting(std::exchange(m_announcement, {})) > 0)
        m_station.AddDebug(
            QStringLiteral("The start announcement still waiting for its echo was dropped: the "
                           "comms are set up again"));
}
