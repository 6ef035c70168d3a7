/*
 * Turns port numbers and stored settings into device paths, and lists the serial devices found
 * under a directory. The two conversions only build strings and never check that the device
 * exists; settings that hold a number go through comPortDevice, so the shift by one is made in one
 * place. The listing first gathers descriptions from Qt by real path, then looks up each directory
 * entry and stable link among them, and finally sorts with naturalLess.
 */
#include "netlink/ComPortNumbering.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

namespace ComPortNumbering {

QString defaultDevicePrefix() {
    return QStringLiteral("/dev/ttyS");
}

QString comPortDevice(int port, const QString& devicePrefix) {
    if (port < 1)
        return QString();
    return devicePrefix + QString::number(port - 1);
}

QString comPortSettingDevice(const QString& comport, const QString& devicePrefix) {
    const QString text = comport.trimmed();
    bool isNumber = false;
    // A signed number still counts as a number: "-3" gives an empty path, not a device called
    // "-3". With the default prefix, " 3 " gives /dev/ttyS2.
    const int n = text.toInt(&isNumber);
    if (isNumber)
        return comPortDevice(n, devicePrefix);
    return text;
}

} // namespace ComPortNumbering

namespace {

// ttyS2 before ttyS10: runs of digits compare as numbers.
bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            const QString na = a.mid(i, ei - i);
            const QString nb = b.mid(j, ej - j);
            const qulonglong va = na.toULongLong();
            const qulonglong vb = nb.toULongLong();
            if (va != vb)
                return va < vb;
            // Equal values of different width differ by leading zeros: the shorter goes first, so
            // "ttyS1" stands before "ttyS01" and the two never tie.
            if (na.size() != nb.size())
                return na.size() < nb.size();
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name has run out, and the one with less left goes first. Identical names give false, as
    // std::sort requires.
    return a.size() - i < b.size() - j;
}

} // namespace

namespace ComPortNumbering {

QList<SerialDevice> serialDevices(const QString& devDirectory) {
    // What the system knows of each device, by its real path.
    QHash<QString, QString> known;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString text = info.description();
        if (!info.manufacturer().isEmpty() && !text.contains(info.manufacturer()))
            text = text.isEmpty() ? info.manufacturer() : info.manufacturer() + QLatin1Char(' ') + text;
        // canonicalFilePath is empty for a path that does not resolve; the location as given is
        // then the key, and describe falls back the same way.
        const QString real = QFileInfo(info.systemLocation()).canonicalFilePath();
        known.insert(real.isEmpty() ? info.systemLocation() : real, text.trimmed());
    }
    const auto describe = [&known](const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return known.value(real.isEmpty() ? path : real);
    };

    QList<SerialDevice> devices;
    const QDir dev(devDirectory);
    const QStringList patterns{QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")};
    // Device nodes are not regular files: without QDir::System they would be left out.
    for (const QString& name : dev.entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString path = dev.filePath(name);
        devices.append({path, describe(path)});
    }
    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // A stable name says which device it stands for now.
        const QString target = link.canonicalFilePath();
        // A link whose target is gone stays in the list, without a device name.
        QString text = target.isEmpty() ? QString() : QFileInfo(target).fileName();
        const QString about = describe(link.absoluteFilePath());
        if (!about.isEmpty())
            text = text.isEmpty() ? about : text + QStringLiteral(", ") + about;
        devices.append({link.absoluteFilePath(), text});
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return naturalLess(a.path, b.path); });
    return devices;
}

} // namespace ComPortNumbering
