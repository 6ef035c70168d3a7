#pragma once

#include "netlink/EventChain.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The first-in first-out list of everything received, one inbox line per
// captured chunk; the inbox tick decodes the lines waiting, oldest first. A
// line that echoes messages of the station's own carries them with it, so the
// decoder knows which of its messages the station sent itself.
class RS232Inbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct Entry {
        QString line;
        QList<EchoMark> echoes;
    };

    void append(const QString& line, const QList<EchoMark>& echoes = {});
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return m_lines.size(); }
    QString takeFirst() { return takeFirstEntry().line; }
    Entry takeFirstEntry();
    const QStringList& lines() const { return m_lines; }

signals:
    void lineAdded(const QString& line);

private:
    QStringList m_lines;
    // Parallel to m_lines.
    QList<QList<EchoMark>> m_echoes;
};
