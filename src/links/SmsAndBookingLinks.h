#pragma once

#include "links/GPRSForm.h"

#include <QObject>
#include <QPointer>
#include <functional>

class DocketryInterfaceForm;
class Station;
class NetLink;
class MacroRuntime;

// Owns the windows of the SMS gateway and of the court-room booking link,
// each created on first use. The start-up shows the gateway when the setting
// EnableSMS is 1 (once the operator has stopped it, it stays off until the next
// start) and loads the booking link when DocketryEnabled is 1.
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

    // The booking link's window, created on first use.
    DocketryInterfaceForm* docketryForm();
    bool hasDocketryForm() const { return !m_docketry.isNull(); }
    // Loads the booking link when the setting DocketryEnabled is 1.
    void loadBookingLink();

private:
    Station& m_station;
    NetLink& m_net;
    MacroRuntime& m_runtime;
    std::function<bool()> m_programClosing;
    QPointer<GPRSForm> m_gprs;
    QPointer<DocketryInterfaceForm> m_docketry;
    bool m_smsStopped = false;
};
