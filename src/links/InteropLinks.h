#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class DdeStatusItems;
class DDEForm2;
class DDEform;
class OutlookClass;
class MacroRuntime;
class NetLink;
class Station;
class QWidget;

// The station's links to other programs on the same desktop: the topic
// server that outside programs poke and read on the session bus, the link to
// a spreadsheet peer, and the bridge that turns calendar reminders into
// macros. Owns them and creates their windows on first use.
class InteropLinks : public QObject {
    Q_OBJECT
public:
    InteropLinks(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status,
                 QObject* parent = nullptr);
    ~InteropLinks() override;

    // The bus both links use: the user's session bus unless one is given
    // (tests give a private one). Only the same user reaches the session bus.
    void setBus(const QDBusConnection& bus);
    QDBusConnection bus();

    // --- the topic server ("DDE Communications") ---------------------------
    // Loads the server when it is not loaded (SetPermissions, DDECheck ticked,
    // DDE2 checked).
    void loadDdeServer();
    // Unloads it: the items go and DDEServerLoaded is cleared (DDECheck
    // cleared, DDE2 unchecked).
    void unloadDdeServer();
    // DDE2's click: loads when `on`, unloads otherwise.
    void setDdeServerLoaded(bool on);
    bool ddeServerLoaded() const;
    // The loaded server, or null.
    DDEForm2* ddeServer() const;

    // --- the spreadsheet link ("DDE communications") ------------------------
    // The window, created on first use; closing it ends the link.
    DDEform* ddeForm();
    // The DDE entry's click: shows the window modeless and activates it.
    void showDdeForm();

    // --- the reminder bridge -------------------------------------------------
    // Start-up's registration: reads the calendar of the setting and starts
    // watching it; false (a debug trace only) without a readable calendar.
    bool registerReminders();
    OutlookClass& reminders() { return *m_reminders; }

private:
    Station& m_station;
    NetLink& m_net;
    MacroRuntime& m_runtime;
    DdeStatusItems& m_status;
    QString m_ownConnection; // the session connection this object opened, if any
    std::unique_ptr<QDBusConnection> m_bus;
    QPointer<DDEForm2> m_server;
    QList<QPointer<DDEForm2>> m_unloaded; // deleted later, or with this object
    QPointer<DDEform> m_link;
    std::unique_ptr<OutlookClass> m_reminders;
};
