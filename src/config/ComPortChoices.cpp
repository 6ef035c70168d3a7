/*
 * Builds the list of serial ports offered for the station. Numbered ports come first and are tried
 * by opening them, except the missing ones and the live one; the remaining devices follow by path,
 * and sameDevice() keeps one device from being listed under two names.
 */
#include "config/ComPortChoices.h"

#include "netlink/ComPortNumbering.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>

QString unusablePortText() {
    return QStringLiteral("could not be opened: the device is missing or another program holds it");
}

QString deviceOf(const QSerialPort& port) {
    const QString name = port.portName();
    if (name.isEmpty())
        return QString();
    // A bare name such as ttyS0 becomes /dev/ttyS0; a full path stays as it is.
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

bool sameDevice(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    // The canonical path is empty for a file that does not exist, so the two are then compared as
    // written.
    return ca.isEmpty() || cb.isEmpty() ? a == b : ca == cb;
}

QList<ComPortChoice> comPortChoices(const QString& prefix, const QString& live) {
    QList<ComPortChoice> choices;
    QStringList numbered;
    for (int p = 1; p <= ComPortNumbering::kNumberedPorts; ++p) {
        const QString device = ComPortNumbering::comPortDevice(p, prefix);
        // Both the prefixed and the default name are noted, so a numbered device is not listed
        // again by its path below.
        numbered << device << ComPortNumbering::comPortDevice(p);
        bool usable = false;
        if (!QFileInfo::exists(device)) {
            // Nothing to open: trying would only wait on a missing device.
            usable = false;
        } else if (sameDevice(device, live)) {
            // The station's own open port: usable, and never disturbed.
            usable = true;
        } else {
            QSerialPort probe;
            probe.setPortName(device);
            usable = probe.open(QIODevice::ReadWrite);
            probe.close();
        }
        // An unusable port 3 shows "3 x" but still keeps "3" as its setting.
        choices.append({QString::number(p) + (usable ? QString() : QStringLiteral(" x")), QString::number(p),
                        usable ? device : device + QStringLiteral(": ") + unusablePortText()});
    }
    // Adapters, stable names and other serial devices go by their paths.
    for (const ComPortNumbering::SerialDevice& d : ComPortNumbering::serialDevices()) {
        bool known = false;
        for (const QString& n : numbered)
            known = known || sameDevice(d.path, n);
        for (const ComPortChoice& c : choices)
            known = known || c.setting == d.path;
        if (known)
            continue;
        choices.append({d.description.isEmpty()
                            ? d.path
                            : d.path + QStringLiteral("  (") + d.description + QLatin1Char(')'),
                        d.path, d.path});
    }
    return choices;
}
