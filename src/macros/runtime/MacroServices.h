#pragma once

#include <QString>
#include <functional>

// What a running macro asks of subsystems above the macro run-time. Each is a
// small interface that the higher layer implements and the composition hands
// to MacroRuntime; a missing one is reported by the run-time as an error.
// Implementations report a failure by returning false with the reason; they
// must not throw.

// Sends a stored e-mail by its name (table Emails) for the macro `macro`,
// which a failure found later names.
class MacroMailer {
public:
    virtual ~MacroMailer() = default;
    virtual bool emailthis(const QString& email, const QString& macro, QString* error) = 0;
};

// Plays a media file; a new file cuts off whatever is playing.
class MacroMediaPlayer {
public:
    virtual ~MacroMediaPlayer() = default;
    // Closes what is open, opens `fileName` and plays it. False when the file
    // cannot be opened at once.
    virtual bool PlayWavFile(const QString& fileName, QString* error) = 0;
    // Where failures found after PlayWavFile returned are reported.
    virtual void setFailureReporter(std::function<void(const QString&)> report) { Q_UNUSED(report); }
};

// Starts the roll call of a named list and shows its progress window.
class RollCallStarter {
public:
    virtual ~RollCallStarter() = default;
    virtual bool RollCall(const QString& rollCallName, QString* error) = 0;
};

// Shows the plan view and its view tree, selects the node of the saved view
// (key: the id in decimal followed by "key") and loads that view.
class PlanViewNavigator {
public:
    virtual ~PlanViewNavigator() = default;
    virtual bool PlanViewNavigate(qint32 TreeView_ID, QString* error) = 0;
};
