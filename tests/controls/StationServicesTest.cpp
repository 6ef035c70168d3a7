#include "controls/StationServices.h"
#include "controls/Lumaroth.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// The station's services with the main window around them (for the script
// object lr), on a prepared data folder; nothing is opened.
class StationServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
    }
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    QList<MonitorEntry> errors() {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == QLatin1String("ERROR ***"))
                out << e;
        return out;
    }

    MessageRecorder boxes;
    TempStation ts;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
};

} // namespace

// Filling the one emailthis hook is all it takes for macro e-mail steps and the
// script's lr.emailthis; without it both leave an error entry.
TEST_F(StationServicesTest, MacroAndScriptMailGoThroughTheOneEmailHook) {
    const qint64 m = macrofix::addMacro(ts->MainDb(), QStringLiteral("Night"));
    macrofix::addStep(ts->MainDb(), m, QStringLiteral("Email_ID"),
                      macrofix::addEmail(ts->MainDb(), QStringLiteral("Night report")));
    MacroRuntime& rt = services->runtime();
    auto runMacro = [&] {
        const int ends = int(ts->monitor().entries().size());
        rt.RunMacro(QStringLiteral("Night"));
        rt.MacroCueTimer_Timer();
        return waitUntil([&] {
            const QList<MonitorEntry> all = ts->monitor().entries();
            for (qsizetype i = ends; i < all.size(); ++i)
                if (all.at(i).Comments == QLatin1String("Macro Ended !"))
                    return true;
            return false;
        });
    };
    auto runScript = [&] {
        return window->runScript(QStringLiteral("function main() { lr.emailthis('Alarm'); }"));
    };

    struct Case {
        const char* what;
        std::function<bool()> run;
        const char* email;
    };
    const Case cases[] = {{"macro step", runMacro, "Night report"}, {"script", runScript, "Alarm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList sent;
        services->emailthis = [&](const QString& email, QString*) {
            sent << email;
            return true;
        };
        ASSERT_TRUE(c.run());
        EXPECT_EQ(sent, QStringList{QString::fromLatin1(c.email)});
        EXPECT_TRUE(errors().isEmpty());

        // A mail system that refuses gives its reason.
        services->emailthis = [](const QString&, QString* error) {
            *error = QStringLiteral("mail server refused");
            return false;
        };
        ASSERT_TRUE(c.run());
        ASSERT_EQ(errors().size(), 1);
        EXPECT_TRUE(errors().last().Comments.contains(QLatin1String(c.email)));
        EXPECT_TRUE(errors().last().Comments.contains(QStringLiteral("mail server refused")));

        // No mail system at all.
        services->emailthis = nullptr;
        ASSERT_TRUE(c.run());
        ASSERT_EQ(errors().size(), 2);
        EXPECT_TRUE(errors().last().Comments.contains(QStringLiteral("no mail system is set up")));
        ts->monitor().clear();
    }
}
