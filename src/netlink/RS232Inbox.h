#pragma once

#include "core/ScriptAsking.h"
#include "netlink/EventChain.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The first-in first-out list of everything received, one inbox line per
// captured chunk; the inbox tick decodes the lines waiting, oldest first. A
// line that echoes messages of the station's own carries them with it, so the
// decoder knows which of its messages the station sent itself.
//
// A chunk that a script hands in (lr.ProcessIncomingRS232) is the script's
// (ScriptAsking): the node's own lines and each script run's take turns, one
// message each, so a node's report is decoded next to a script's backlog, not
// behind it, and a script run may have at most kMaxWaitingPerScriptRun lines
// waiting.
class RS232Inbox : public QObject {
    Q_OBJECT
public:
    // About five seconds of the decoder's work.
    static constexpr qsizetype kMaxWaitingPerScriptRun = 100;

    // `asking` tells whose a line is; without it every line is nobody's.
    explicit RS232Inbox(ScriptAsking* asking = nullptr, QObject* parent = nullptr);

    struct Entry {
        QString line;
        QList<EchoMark> echoes;
    };

    // Whether a chunk that `asker` hands in may be taken in now; when not,
    // the refusal is counted and `refusal` says what to tell of it.
    bool admits(ScriptAsking::Run asker, RefusedCounts::Refusal* refusal = nullptr) {
        return m_lines.admits(asker, refusal);
    }
    void append(const QString& line, const QList<EchoMark>& echoes = {});
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return int(m_lines.size()); }
    // Every line waiting, in the order they would be decoded if nothing more came.
    QStringList lines() const;
    // The first `n` lines (at most) of the asker whose turn it is: the pieces
    // of a message cut by a pause are all one asker's.
    QStringList turnLines(qsizetype n) const;
    QString takeFirst() { return takeFirstEntry().line; }
    Entry takeFirstEntry() { return takeMessage(1).takeFirst(); }
    // Takes `pieces` lines of the asker whose turn it is, as one message, and
    // passes the turn on.
    QList<Entry> takeMessage(int pieces);

    // Takes out the lines that script run `run` handed in; returns how many.
    qsizetype dropAskedBy(ScriptAsking::Run run) { return m_lines.takeBack(run); }
    // How many chunks script run `run` handed in beyond its bound; forgets them.
    qsizetype takeRefused(ScriptAsking::Run run) { return m_lines.takeRefused(run); }
    // The tests' steady clock for the times a refusal count is said.
    RefusedCounts& refusals() { return m_lines.refusals(); }

signals:
    void lineAdded(const QString& line);

private:
    ScriptAsking* m_asking;
    AskedQueue<Entry> m_lines{kMaxWaitingPerScriptRun};
};
