#pragma once

#include "core/MonitorEntry.h"

#include <QList>
#include <QObject>

// The message monitor: every network message and every station activity is
// written here through MonitorAdditem.
class Monitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void MonitorAdditem(const QString& Origin, const QString& Hexstring, const QString& Macro,
                        const QString& TimeDateStamp, const QString& Comments, const QString& Area,
                        const QString& Preset, const QString& Channel, const QString& ChannelLevel);
    void add(const MonitorEntry& entry);

    const QList<MonitorEntry>& entries() const { return m_entries; }

signals:
    void entryAdded(const MonitorEntry& entry);

private:
    QList<MonitorEntry> m_entries;
};
