#pragma once

#include <QObject>
#include <QStringList>

// The first-in first-out list of everything received, one inbox line per
// captured chunk; the inbox tick decodes the lines waiting, oldest first.
class RS232Inbox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void append(const QString& line);
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return m_lines.size(); }
    QString takeFirst() { return m_lines.takeFirst(); }
    const QStringList& lines() const { return m_lines; }

signals:
    void lineAdded(const QString& line);

private:
    QStringList m_lines;
};
