#pragma once

#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "core/Station.h"
#include "netlink/DdeStatusItems.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QSqlQuery>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// A station's main database and network link with the configuration around
// them, and a main window that holds only the comms menu's three items. The
// numbered serial ports live in a folder of the test (none exist until a test
// links one), so no device of the machine is ever opened.
class ConfigPageTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        exec(QStringLiteral("DELETE FROM Password"));
        ASSERT_TRUE(QDir().mkpath(ts.path(QStringLiteral("ports"))));
        net = std::make_unique<NetLink>(ts.station());
        for (const char* name : {"Comport", "tcp", "DNG100BT"}) {
            auto* item = new QAction(QString::fromLatin1(name), &mainWindow);
            item->setObjectName(QString::fromLatin1(name));
            item->setCheckable(true);
        }
        config = std::make_unique<Configuration>(ts.station(), &dde);
        config->setMainWindow(&mainWindow);
        config->setNetLink(net.get());
        config->setComPortPrefix(portPrefix());
        Configuration::Hooks& h = config->hooks();
        h.GetCommsMethod = [this] { ++commsSetUps; };
        h.restart = [this] { ++restarts; };
    }
    void TearDown() override {
        config.reset();
        net.reset();
        ts->timers().stopAll();
    }

    QString portPrefix() const { return ts.path(QStringLiteral("ports/ttyS")); }
    // Makes numbered port n stand for `device`.
    void linkPort(int n, const QString& device) {
        ASSERT_TRUE(QFile::link(device, portPrefix() + QString::number(n - 1)));
    }

    void exec(const QString& sql, const QVariantList& values = {}) { execBound(ts->MainDb(), sql, values); }
    QVariant value(const QString& sql) {
        QSqlQuery q(ts->MainDb());
        q.exec(sql);
        return q.next() ? q.value(0) : QVariant();
    }
    ConfigForm* form() { return config->configForm(); }
    template <typename T> T* child(const char* name) {
        T* w = form()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* menuItem(const char* name) { return mainWindow.findChild<QAction*>(QString::fromLatin1(name)); }
    void reload() { form()->CancelButton_Click(); }
    void openGate() { form()->PWDokButton_Click(); }
    static void leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }

    TempStation ts;
    DdeStatusItems dde;
    MessageRecorder boxes;
    QWidget mainWindow;
    std::unique_ptr<NetLink> net;
    std::unique_ptr<Configuration> config;
    int commsSetUps = 0;
    int restarts = 0;
};
