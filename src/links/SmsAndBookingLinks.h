#pragma once

#include "links/GPRSForm.h"

#include <QObject>
#include <QPointer>
#include <functional>

class Station;
class NetLink;
class MacroRuntime;

// Owns the SMS gateway's window, created on first use: the start-up shows it
// when the setting EnableSMS is 1, and once the operator has stopped it, it
// stays off until the next start.
class SmsAndBookingLinks : public QObject {
    Q_OBJECT
public:
    SmsAndBookingLinks(Station& station, NetLink& net, MacroRuntime& runtime, QObject* parent = nullptr);
    ~SmsAndBookingLinks() override;

    // True while the station shuts down (the main window answers it).
    void setProgramClosing(std::function<bool()> closing) { m_programClosing = std::move(closing); }
    // The gateway's waits; a test shortens them before a station starts.
    static GprsTimings& defaultGprsTimings();

    // The gateway's window; null once it has unloaded.
    GPRSForm* gprsForm() const { return m_gprs; }
    // Loads the window (the modem search), shows it and sets the modem up.
    void showSmsWindow();

private:
    Station& m_station;
    NetLink& m_net;
    MacroRuntime& m_runtime;
    std::function<bool()> m_programClosing;
    QPointer<GPRSForm> m_gprs;
    bool m_smsStopped = false;
};
