#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the event loop, so a station run as
// a service shuts down in the same order as when its window is closed.
class SignalRelay : public QObject {
    Q_OBJECT
public:
    explicit SignalRelay(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalRelay() override;

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
