#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a stop request and a call on the
// event loop, so a station run as a service or from a terminal shuts down in
// the same order as when its window is closed, whenever the signal comes.
// SIGINT and SIGHUP that the station was started with ignored (nohup, a
// shell's background job) stay ignored; SIGTERM is always caught. SIGPIPE
// never ends the station: a write to an output whose reader has gone (a pipe
// to a logger that died with its terminal) fails and costs that line only.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on; call it first thing in main(), before
    // the application object exists, so no moment of the start is left to the
    // default action (which ends the process at once).
    static void install();

    // Calls `onSignal` on the event loop for every signal caught, also for
    // those caught before this object existed.
    explicit SignalRelay(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalRelay() override;

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
