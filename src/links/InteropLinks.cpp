/*
 * Creates the station's links to other desktop programs on first use and takes them down in a
 * fixed order. The topic server and the spreadsheet window are both handed the connection that
 * bus() returns, so a bus given through setBus must be set before either is made. The reminder
 * bridge exists from construction and runs macros through the runtime.
 */
#include "links/InteropLinks.h"

#include "links/DdeTopicServer.h"
#include "links/OutlookClass.h"
#include "links/SpreadsheetLink.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/DdeStatusItems.h"

InteropLinks::InteropLinks(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status,
                           QObject* parent)
    : QObject(parent), m_station(station), m_net(net), m_runtime(runtime), m_status(status),
      m_reminders(std::make_unique<OutlookClass>(
          station, [&runtime](const QString& macro) { runtime.RunMacro(macro); })) {}

InteropLinks::~InteropLinks() {
    // Both windows and the servers still awaiting deletion were given the bus, so they go before
    // it is released.
    delete m_link.data();
    delete m_server.data();
    for (const QPointer<DDEForm2>& unloaded : std::as_const(m_unloaded))
        delete unloaded.data();
    m_bus.reset();
    // The name is empty when the bus came from setBus or was never needed; then there is no
    // connection of our own to close.
    if (!m_ownConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_ownConnection);
}

void InteropLinks::setBus(const QDBusConnection& bus) {
    m_bus = std::make_unique<QDBusConnection>(bus);
}

QDBusConnection InteropLinks::bus() {
    if (!m_bus) {
        // A connection of our own, so that it reads the session address now
        // and closes with this object.
        m_ownConnection = QStringLiteral("lumaroth-links-%1").arg(quintptr(this), 0, 16);
        // The object's address in the name keeps two instances from sharing one connection.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_ownConnection));
    }
    return *m_bus;
}

void InteropLinks::loadDdeServer() {
    if (m_server)
        return;
    m_server = new DDEForm2(m_station, m_net, m_runtime, m_status);
    m_server->Form_Load(bus());
}

void InteropLinks::unloadDdeServer() {
    if (DDEForm2* server = m_server.data()) {
        server->Form_Unload();
        // Later: the unload may come while a poke of this server is sending.
        server->deleteLater();
        // The list lets the destructor delete a server whose deferred deletion has not run yet.
        // Clearing m_server lets loadDdeServer build a new one meanwhile.
        m_unloaded.append(server);
        m_server = nullptr;
    }
    m_status.DDEServerLoaded = false;
}

void InteropLinks::setDdeServerLoaded(bool on) {
    if (on)
        loadDdeServer();
    else
        unloadDdeServer();
}

bool InteropLinks::ddeServerLoaded() const {
    return m_server && m_server->loaded();
}

bool InteropLinks::registerReminders() {
    return m_reminders->Register_Event_Handler();
}

DDEform* InteropLinks::ddeForm() {
    if (!m_link)
        m_link = new DDEform(m_station, m_net, m_runtime, bus());
    return m_link;
}

void InteropLinks::showDdeForm() {
    DDEform* form = ddeForm();
    form->show();
    form->raise();
    form->activateWindow();
    // Platforms without window activation (offscreen) still link at once.
    form->Form_Activate();
}

DDEForm2* InteropLinks::ddeServer() const {
    return m_server.data();
}
