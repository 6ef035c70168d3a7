#pragma once

#include <QList>
#include <QString>

class QSerialPort;

// One entry of the comms page's list of serial ports.
struct ComPortChoice {
    QString text;    // what the list shows
    QString setting; // what the Comms row keeps: a port's number, or a device's path
    QString toolTip;
};

// The numbered ports first, marked " x" when they can not be opened, then the
// other serial devices by their paths. `liveDevice`, the station's own open
// port, counts as usable and is never opened again.
QList<ComPortChoice> comPortChoices(const QString& prefix, const QString& liveDevice);

// What the mark " x" after a port number means.
QString unusablePortText();

// The device a serial port object is set to, as a path.
QString deviceOf(const QSerialPort& port);

// Two paths naming one device, through links.
bool sameDevice(const QString& a, const QString& b);
