#include "netlink/CommsSetup.h"

#include "core/MessageBox.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "core/TitleForm.h"

#include <QApplication>
#include <QSerialPort>

namespace {

const QString kPortInUseText =
    QStringLiteral("The Com port is in use. Perhaps another program already has it open. (If you are running "
                   "LumarothServer on this machine, it will be using this COM Port) ");

void yieldOnce() {
    QCoreApplication::processEvents();
}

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

CommsSetup::CommsSetup(Station& station, QSerialPort& port, Send send, QObject* parent)
    : QObject(parent), m_station(station), m_port(port), m_send(std::move(send)) {}

QString CommsSetup::portDevice(const QString& comport) {
    const QString text = comport.trimmed();
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (isNumber)
        return n >= 1 ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : QString();
    return text;
}

void CommsSetup::GetCommsMethod() {
    const ConfigFormSettings& config = m_station.config();
    PrimaryServerName = config.hostname;
    SecondaryServerName = config.secondaryhostname;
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
    setUpSerial();
}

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
    m_port.setDataBits(QSerialPort::DataBits(bits));

    const QString stop = config.stopbits1.trimmed();
    if (stop == QLatin1String("1"))
        m_port.setStopBits(QSerialPort::OneStop);
    else if (stop == QLatin1String("2"))
        m_port.setStopBits(QSerialPort::TwoStop);
    else
        return kUnsupported; // 1.5 stop bits do not exist on this platform
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    if (m_port.open(QIODevice::ReadWrite))
        return 0;
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return kInvalidPort;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
        return kPortInUse;
    default:
        return int(m_port.error());
    }
}

void CommsSetup::setUpSerial() {
    const QString comport = m_station.config().comport.trimmed();
    int attempts = 0;
    for (;;) {
        m_port.close();
        m_station.waiter().Waitfor(200);
        m_port.close();
        if (m_station.hasTitleForm())
            m_station.titleForm()->setProgress(QStringLiteral("Comms Problem - retrying"));
        m_station.waiter().Waitfor(800);
        yieldOnce();

        QString settingsText;
        const int error = openPort(&settingsText);
        if (error == 0) {
            yieldOnce();
            m_station.monitor().MonitorAdditem(
                QStringLiteral("System"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
                QStringLiteral("Initialise Comms ") + settingsText + QStringLiteral(" COM:") + comport,
                QString(), QString(), QString(), QString());
            m_station.waiter().Waitfor(800);
            sendStartAnnouncement();
            yieldOnce();
            return;
        }
        m_station.AddDebug(QStringLiteral("Opening serial port ") + m_station.config().comport +
                           QStringLiteral(" failed with error ") + QString::number(error));
        if (error == kPortInUse) {
            ++attempts;
            if (attempts < kBusyAttempts) {
                QApplication::beep();
                emit openRetrying(attempts);
                continue;
            }
            showMessage(kPortInUseText, QMessageBox::Critical);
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

void CommsSetup::sendStartAnnouncement() {
    const QByteArray identity = StationIdentity.toLatin1();
    const QString marker = packet::RS232HexText(identity);
    yieldOnce();
    m_send(QByteArrayLiteral("AA"));
    for (qsizetype at = 0; at < identity.size(); at += 6) {
        const QByteArray frame = QByteArrayLiteral("AA") + identity.mid(at, 6);
        // A piece of blanks only would be a bare "AA", the start of a new
        // announcement. Only blanks count: a tab or line end is a character.
        if (trimBlanks(frame) != "AA")
            m_send(frame);
    }
    m_send(QByteArrayLiteral("ZZ"));
    StartMarker = marker;
    yieldOnce();
}
