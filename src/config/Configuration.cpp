/*
 * Owns the configuration window and what it shares with the rest of the program. The form and the
 * server sockets are made on first use and then kept, and the latest permissions are held for the
 * next calculation.
 */
#include "config/Configuration.h"

#include "config/ConfigForm.h"
#include "core/Station.h"
#include "netlink/ComPortNumbering.h"
#include "netlink/DdeStatusItems.h"
#include "netlink/NetLink.h"

#include <QWidget>

Configuration::Configuration(Station& station, DdeStatusItems* dde, QObject* parent)
    : QObject(parent), m_station(station), m_dde(dde),
      m_comPortPrefix(ComPortNumbering::defaultDevicePrefix()) {}

Configuration::~Configuration() {
    delete m_form.data();
}

// m_form is set before Form_Load runs, so a call back into this method during loading gets the
// same form instead of making a second one.
ConfigForm* Configuration::configForm() {
    if (m_form.isNull()) {
        m_form = new ConfigForm(*this, m_mainWindow);
        m_form->Form_Load();
    }
    return m_form;
}

ServerSockets& Configuration::serverSockets() {
    // The choice is made once: a network set after the first call does not change the sockets.
    if (!m_sockets) {
        if (m_net)
            m_sockets =
                std::make_unique<UdpServerSockets>(&m_net->server().Winsock1(), &m_net->server().Winsock2());
        else
            m_sockets = std::make_unique<UdpServerSockets>();
    }
    return *m_sockets;
}

const PermissionsResult& Configuration::SetPermissions() {
    const Qt::WindowStates state = m_mainWindow ? m_mainWindow->windowState() : Qt::WindowNoState;
    // The :: selects the free function instead of this method. The previous ButtonCount is fed
    // into the new result, so m_last must keep its value between calls.
    m_last = ::SetPermissions(m_station.config(), state, m_last.ButtonCount);
    // Allowing DDE loads the server; forbidding it leaves a loaded one alone.
    if (m_last.loadDdeServer && m_dde)
        m_dde->DDEServerLoaded = true;
    applyPermissions(m_mainWindow, m_last, m_hooks.permissions);
    return m_last;
}
