#include "core/Monitor.h"

#include "core/Log.h"

void Monitor::MonitorAdditem(const QString& Origin, const QString& Hexstring, const QString& Macro,
                             const QString& TimeDateStamp, const QString& Comments, const QString& Area,
                             const QString& Preset, const QString& Channel, const QString& ChannelLevel) {
    add({Origin, Hexstring, Macro, TimeDateStamp, Comments, Area, Preset, Channel, ChannelLevel});
}

void Monitor::add(const MonitorEntry& e) {
    qCInfo(lcMonitor).noquote() << e.Origin << e.Hexstring << e.Macro << e.Comments;
    m_entries.append(e);
    emit entryAdded(e);
}
