#include "controls/ScriptLaterCode.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QThread>
#include <memory>

namespace {

struct ReactionEvents {
    int reaction = 0;
    int thenable = 0;
};

// A thread of its own holds only the events of an engine made there: there,
// each event type that Qt has handed out may be delivered alone, and the one
// that runs the probe's reaction (or the then of the thenable it resolved
// with) is the one the engine uses.
ReactionEvents learn() {
    ReactionEvents found;
    std::unique_ptr<QThread> thread(QThread::create([&found] {
        QJSEngine engine;
        engine.evaluate(
            QStringLiteral("var ran = ''; Promise.resolve().then(function () { ran = 'reaction'; }); "
                           "new Promise(function (resolve) { resolve({ then: function () { "
                           "ran = 'thenable'; } }); });"));
        // Types are handed out from the top down: those above this one are taken.
        const int lowest = QEvent::registerEventType();
        for (int type = QEvent::MaxUser; type > lowest && (!found.reaction || !found.thenable); --type) {
            QCoreApplication::sendPostedEvents(nullptr, type);
            const QString ran = engine.globalObject().property(QStringLiteral("ran")).toString();
            if (ran == QLatin1String("reaction"))
                found.reaction = type;
            else if (ran == QLatin1String("thenable"))
                found.thenable = type;
            if (!ran.isEmpty())
                engine.globalObject().setProperty(QStringLiteral("ran"), QString());
        }
    }));
    thread->start();
    thread->wait();
    if (!found.reaction || !found.thenable)
        qCWarning(lcDebug) << "The reactions of a script's promises cannot be found: they are not run";
    return found;
}

const ReactionEvents& reactionEvents() {
    static const ReactionEvents events = learn();
    return events;
}

// Counts the reactions delivered on the station's thread.
class Counter : public QObject {
public:
    explicit Counter(const ReactionEvents& events) : m_events(events) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~Counter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_events.reaction || event->type() == m_events.thenable)
            ++m_count;
        return false;
    }

private:
    const ReactionEvents& m_events;
    int m_count = 0;
};

} // namespace

namespace ScriptLaterCode {

bool known() {
    return reactionEvents().reaction && reactionEvents().thenable;
}

int run(const std::function<bool()>& stopped) {
    if (!known())
        return 0;
    const ReactionEvents& events = reactionEvents();
    const Counter counter(events);
    // Each pass runs what was waiting when it began; what those post runs in
    // the next.
    for (int ran = -1; ran != counter.count() && !stopped();) {
        ran = counter.count();
        QCoreApplication::sendPostedEvents(nullptr, events.reaction);
        QCoreApplication::sendPostedEvents(nullptr, events.thenable);
    }
    return counter.count();
}

} // namespace ScriptLaterCode
