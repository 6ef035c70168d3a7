#include "netlink/ComPortNumbering.h"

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
    const int n = text.toInt(&isNumber);
    if (isNumber)
        return comPortDevice(n, devicePrefix);
    return text;
}

} // namespace ComPortNumbering
