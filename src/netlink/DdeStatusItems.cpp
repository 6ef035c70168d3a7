/*
 * Holds the status texts and tells listeners of writes; areas outside 1 to 255 read as empty and
 * are not stored.
 */
#include "netlink/DdeStatusItems.h"

QString DdeStatusItems::StatusArea(int area) const {
    if (area < 1 || area >= kAreas)
        return {};
    return m_StatusArea[area];
}

void DdeStatusItems::setStatusArea(int area, const QString& text) {
    if (area < 1 || area >= kAreas)
        return;
    m_StatusArea[area] = text;
    // Emitted even when the new text equals the old one.
    emit itemChanged(statusAreaItem(area), text);
}

void DdeStatusItems::setStatusofAreaPreset(const QString& text) {
    m_StatusofAreaPreset = text;
    emit itemChanged(statusofAreaPresetItem(), text);
}

QString DdeStatusItems::statusAreaItem(int area) {
    return QStringLiteral("StatusArea(%1)").arg(area);
}
