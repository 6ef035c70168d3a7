#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The events behind a macro run: the event whose heard message started the
// run (or the run that started it as a sub-macro), then the events behind that
// message's own sender, and so on. Every message such a run sends carries the
// chain. On the serial link the station hears its own messages again as the PC
// node's echo; an echo that would start one of the events of its own chain
// would make the station feed itself without end, so the decoder does not start
// it. Each event appears once, so a chain is never longer than the number of
// events defined.
struct EventChain {
    QStringList events;

    bool isEmpty() const { return events.isEmpty(); }
    bool contains(const QString& event) const { return events.contains(event); }
    // This chain with one more event at its end (unchanged when it holds it).
    EventChain with(const QString& event) const {
        EventChain out = *this;
        if (!out.events.contains(event))
            out.events << event;
        return out;
    }
    friend bool operator==(const EventChain& a, const EventChain& b) { return a.events == b.events; }
};

// A message of the station's own that a received chunk echoes, with the chain
// of the run that sent it.
struct EchoMark {
    QByteArray packet;
    EventChain chain;
};
