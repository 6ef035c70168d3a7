#pragma once

#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "core/Station.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

// The name import as the operator runs it from the configuration dialog,
// past its password gate (no password is set), over the names 5 "Old",
// 9 "Nine" and channel 5:1 "x". Every box is answered Yes.
class NameImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        exec("DELETE FROM Password");
        exec("DELETE FROM AreaNames");
        exec("DELETE FROM AreaChannels");
        exec("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Old'), (9, 'Nine')");
        exec("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 1, 'x')");
        seed();
        config = std::make_unique<Configuration>(ts.station(), nullptr);
        config->configForm()->PWDokButton_Click();
        button = config->configForm()->findChild<QPushButton*>(QStringLiteral("ImportButton"));
        ASSERT_NE(button, nullptr);
    }
    void TearDown() override {
        config.reset();
        ts->timers().stopAll();
    }
    // More of the database, before the dialog opens.
    virtual void seed() {}
    void exec(const char* sql) { execBound(ts->MainDb(), QString::fromLatin1(sql)); }
    // No workbook of names left from a case before: the next one written is
    // the one read.
    void removeWorkbooks() {
        for (const QString& old :
             QDir(ts.root()).entryList({QStringLiteral("AreaChannelNames.*")}, QDir::Files))
            QFile::remove(ts.path(old));
    }

    TempStation ts;
    MessageRecorder boxes{QMessageBox::Yes};
    std::unique_ptr<Configuration> config;
    QPushButton* button = nullptr;
};
