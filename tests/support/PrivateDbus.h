#pragma once

#include <QString>

class QProcess;

// A private session bus for one test: starts its own dbus-daemon, gives its
// address to the test only (the process environment is left alone) and stops
// the daemon at the end. Connect with QDBusConnection::connectToBus(address()).
class PrivateDbus {
public:
    PrivateDbus();
    ~PrivateDbus();

    PrivateDbus(const PrivateDbus&) = delete;
    PrivateDbus& operator=(const PrivateDbus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // The bus address, e.g. unix:path=/tmp/dbus-XXXX,guid=...
    QString address() const { return m_address; }

private:
    QProcess* m_daemon = nullptr;
    QString m_address;
};
