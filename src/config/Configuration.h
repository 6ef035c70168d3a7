#pragma once

#include "config/Permissions.h"
#include "config/ServerSockets.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Station;
class DdeStatusItems;
class ConfigForm;
class NetLink;
class QWidget;
struct MailPageValues;

// The configuration subsystem of one station: creates the configuration
// window on first use, runs SetPermissions on the live settings and keeps
// its last result for windows that are created later.
class Configuration : public QObject {
    Q_OBJECT
public:
    // What the window reaches beyond its own layer; the composition fills
    // them, and an empty one is passed over.
    struct Hooks {
        // Shows a text as the main window's caption.
        std::function<void(const QString&)> setCaption;
        // The main window's comms set-up, run again after a save.
        std::function<void()> GetCommsMethod;
        // Ends the station for a restart: its close may not be refused.
        std::function<void()> restart;
        std::function<void()> showLampsOnChannels;
        std::function<void()> showLampTypes;
        // Sends a test mail with the mail page's values; `done` runs later,
        // from the event loop, with the recipient or the reason it failed.
        std::function<void(const MailPageValues&, std::function<void(bool ok, const QString& text)> done)>
            sendTestMail;
        PermissionHooks permissions;
    };

    Configuration(Station& station, DdeStatusItems* dde, QObject* parent = nullptr);
    ~Configuration() override;

    Station& station() { return m_station; }
    DdeStatusItems* ddeStatusItems() const { return m_dde; }
    Hooks& hooks() { return m_hooks; }

    // The network link whose serial port, server sockets and sends the comms
    // page and the area test use; without one they act on nothing live.
    void setNetLink(NetLink* link) { m_net = link; }
    NetLink* netLink() const { return m_net; }
    // The sockets the comms save announces the station through: the server
    // link's own unless replaced.
    ServerSockets& serverSockets();
    void setServerSockets(std::unique_ptr<ServerSockets> sockets) { m_sockets = std::move(sockets); }
    // Where the numbered serial ports live (the comms page's probe).
    const QString& comPortPrefix() const { return m_comPortPrefix; }
    void setComPortPrefix(const QString& prefix) { m_comPortPrefix = prefix; }

    // The main window whose controls the permissions set.
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* mainWindow() const { return m_mainWindow; }

    // The configuration window, created (and loaded) on first use.
    ConfigForm* configForm();
    bool hasConfigForm() const { return !m_form.isNull(); }

    // Applies the live settings to the main window and the hooks; may run
    // any number of times.
    const PermissionsResult& SetPermissions();
    const PermissionsResult& lastPermissions() const { return m_last; }
    int ButtonCount() const { return m_last.ButtonCount; }
    bool CanEditButtons() const { return m_last.CanEditButtons; }

private:
    Station& m_station;
    DdeStatusItems* m_dde;
    Hooks m_hooks;
    NetLink* m_net = nullptr;
    std::unique_ptr<ServerSockets> m_sockets;
    QString m_comPortPrefix;
    QPointer<QWidget> m_mainWindow;
    QPointer<ConfigForm> m_form;
    PermissionsResult m_last;
};
