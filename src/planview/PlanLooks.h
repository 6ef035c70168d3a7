#pragma once

#include "planview/PlanViewStore.h"

#include <QHash>
#include <QList>
#include <QString>

// The looks a picture's colour rules give its indicators for one area's
// preset, worked out once per area and preset while the rules stand.
class PlanLooks {
public:
    // The look one indicator takes: its area's default colour (a square mark),
    // or a preset rule's colour or icon (a round mark).
    struct Look {
        int index = 0;
        qint64 colour = 0;
        QString icon;      // empty: show the colour
        bool rule = false; // a preset rule, not the area's default
    };

    // New rules; every look worked out from the old ones is dropped.
    void setRules(PlanViewStore::PictureRules rules);
    void clear() { setRules({}); }

    // The looks of an area's preset, one per indicator named: the defaults
    // first, then the preset's rules, each indicator taking the last look it
    // is given. An area without defaults gives none, whatever its rules say.
    const QList<Look>& of(int Area, int Preset);

private:
    PlanViewStore::PictureRules m_rules;
    QHash<qint64, QList<Look>> m_looks;
};
