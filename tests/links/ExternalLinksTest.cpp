#include "links/ExternalLinks.h"
#include "app/ConfigWiring.h"
#include "app/ExternalLinksWiring.h"
#include "config/Configuration.h"
#include "config/MailSettingsPage.h"
#include "controls/Lumaroth.h"
#include "links/DdeTopicServer.h"
#include "links/DocketryInterfaceForm.h"
#include "links/EmailForm.h"
#include "links/InteropLinks.h"
#include "links/MailSystem.h"
#include "links/SmsAndBookingLinks.h"
#include "links/SpreadsheetLink.h"
#include "support/NodeStationFixture.h"
#include "support/PrivateDbus.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace {

// The external links as the station wires them, on a private session bus,
// beside a main window and a configuration that outlive them, as they do when
// the station ends.
class ExternalLinksTest : public NodeStationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dbus.isRunning());
        NodeStationTest::SetUp();
        if (HasFatalFailure())
            return;
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        links = wireExternalLinks(ts.station(), *services, *window);
        links->interop().setBus(QDBusConnection::connectToBus(dbus.address(), stationBusName()));
        ASSERT_TRUE(links->interop().bus().isConnected());
        configuration = wireConfiguration(ts.station(), services->decoder().ddeStatusItems(), *window);
        wireExternalLinksToConfiguration(*configuration, *links);
        client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(dbus.address(), clientBusName()));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        links.reset();
        configuration.reset();
        window.reset();
        NodeStationTest::TearDown();
        client.reset();
        QDBusConnection::disconnectFromBus(clientBusName());
        QDBusConnection::disconnectFromBus(stationBusName());
    }
    static QString stationBusName() { return QStringLiteral("external-links-station"); }
    static QString clientBusName() { return QStringLiteral("external-links-client"); }
    bool topicOffered() {
        return client->interface()->isServiceRegistered(QLatin1String(ddetopic::kService)).value();
    }

    PrivateDbus dbus;
    std::unique_ptr<Lumaroth> window;
    std::unique_ptr<ExternalLinks> links;
    std::unique_ptr<Configuration> configuration;
    std::unique_ptr<QDBusConnection> client;
};

// Every window of the links, opened the way the operator opens it, and the
// topic server loaded as the permissions load it: the links take them all with
// them, and free the topic's name on the bus for the station that follows.
TEST_F(ExternalLinksTest, GoingBeforeTheMainWindowTheyTakeTheirWindowsAndFreeTheTopicName) {
    configuration->hooks().permissions.loadDdeServer();
    ASSERT_TRUE(waitUntil([&] { return topicOffered(); }));

    ExternalLinks& l = *links;
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } windows[] = {
        {"e-mails",
         [&]() -> QWidget* {
             window->email_Click();
             return l.mail().hasEmailForm() ? l.mail().emailForm() : nullptr;
         }},
        {"spreadsheet link",
         [&]() -> QWidget* {
             window->DDE_Click();
             return l.interop().ddeForm();
         }},
        {"booking link",
         [&]() -> QWidget* {
             QWidget* form = l.smsAndBooking().docketryForm();
             form->show();
             return form;
         }},
    };
    std::vector<std::pair<const char*, QPointer<QWidget>>> opened;
    for (const auto& w : windows) {
        QWidget* widget = w.open();
        EXPECT_NE(widget, nullptr) << w.name;
        EXPECT_TRUE(widget && widget->isVisible()) << w.name;
        opened.emplace_back(w.name, widget);
    }
    QPointer<Lumaroth> mainWindow = window.get();

    links.reset();
    for (const auto& [name, widget] : opened)
        EXPECT_TRUE(widget.isNull()) << name << " outlived its owner";
    EXPECT_FALSE(mainWindow.isNull());
    EXPECT_TRUE(waitUntil([&] { return !topicOffered(); }));

    // The configuration's test mail, asked for after the mail system has gone, reaches nothing.
    bool answered = false;
    configuration->hooks().sendTestMail(MailPageValues{}, [&](bool, const QString&) { answered = true; });
    EXPECT_FALSE(answered);
}

// The station starts the booking link through the links' owner: only when
// the settings ask for it, and then it runs by itself.
TEST_F(ExternalLinksTest, TheBookingLinkLoadsThroughTheLinksOnlyWhenItIsEnabled) {
    ts->userSettings().setText(QStringLiteral("DocketryDriver"), QStringLiteral("QSQLITE"));
    ts->userSettings().setText(QStringLiteral("DocketryDatabase"),
                               ts.path(QStringLiteral("nowhere/bookings.db")));
    for (const char* enabled : {"", "0", "yes"}) {
        SCOPED_TRACE(enabled);
        ts->userSettings().setText(QStringLiteral("DocketryEnabled"), QString::fromLatin1(enabled));
        links->loadBookingLink();
        EXPECT_FALSE(links->smsAndBooking().hasDocketryForm());
    }
    ts->userSettings().setText(QStringLiteral("DocketryEnabled"), QStringLiteral("1"));
    links->loadBookingLink();
    ASSERT_TRUE(links->smsAndBooking().hasDocketryForm());
    EXPECT_TRUE(links->smsAndBooking().docketryForm()->isVisible());
    EXPECT_TRUE(links->smsAndBooking().docketryForm()->loadTimer().isActive());
}

} // namespace
