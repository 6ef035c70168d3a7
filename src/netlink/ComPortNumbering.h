#pragma once

#include <QList>
#include <QString>

// Serial ports as operators number them: port n is the machine's n-th
// on-board serial device, /dev/ttyS(n-1). The comms page offers ports by these
// numbers and the settings store them; every link that opens a numbered port
// goes through here.
namespace ComPortNumbering {

// The ports the comms page offers by number.
constexpr int kNumberedPorts = 16;

// Where numbered ports live; a test points the rule at files of its own.
QString defaultDevicePrefix();

// The device of port n: the prefix followed by n - 1. Empty for n below 1.
QString comPortDevice(int port, const QString& devicePrefix = defaultDevicePrefix());

// The device a stored port setting names: a bare number is a numbered port,
// anything else is taken as the device path itself. Empty for an empty
// setting and for a number below 1.
QString comPortSettingDevice(const QString& comport, const QString& devicePrefix = defaultDevicePrefix());

// A serial device found on this machine, with what the system tells of it
// (the adapter's name, or for a stable name the device it stands for).
struct SerialDevice {
    QString path;
    QString description;
};

// The serial devices that exist under `devDirectory`: on-board ports
// (ttyS*), USB adapters (ttyUSB*, ttyACM*) and the stable names under
// serial/by-id, which keep pointing at the same adapter whatever order the
// adapters were plugged in. Sorted by path, natural number order.
QList<SerialDevice> serialDevices(const QString& devDirectory = QStringLiteral("/dev"));

} // namespace ComPortNumbering
