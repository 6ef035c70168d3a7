// The plan window following its areas' presets: asking the network for the
// presets not known yet and giving the indicators the look of those known.
#include "core/Station.h"
#include "netlink/NetSenders.h"
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QListWidget>

void PlanViewForm::IndicatorChange(int Area, int Preset) {
    if (PicturePath.isEmpty())
        return;
    // A copy (shared, not duplicated): nothing below may pull it from under the loop.
    const QList<PlanLooks::Look> looks = m_looks.of(Area, Preset);
    if (looks.isEmpty())
        return; // no colour rules for this area on this picture
    QString A = m_store.areaName(Area);
    if (A.isEmpty())
        A = QString::number(Area);
    QString P = m_store.presetName(Area, Preset);
    if (P.isEmpty())
        P = QString::number(Preset);
    const QString defaultTip = QStringLiteral("Area ") + A + QStringLiteral(" Preset ") + P +
                               QStringLiteral(" (no colour mapped for this)");
    const QString ruleTip = QStringLiteral("Area ") + A + QStringLiteral(" in Preset ") + P;

    for (const PlanLooks::Look& look : looks) {
        auto it = m_elements.find(look.index);
        if (look.index < 1 || it == m_elements.end())
            continue;
        Element& e = it->second;
        e.shape->setLook(look.rule ? IndicatorShapeItem::Circle : IndicatorShapeItem::Square, look.colour);
        // Without a rule the mark shows again, not an icon of an earlier
        // preset. An icon not drawn yet is asked for, and the colour shows
        // until it comes.
        e.icon = look.icon;
        const std::optional<QImage> icon = m_icons->show(look.index, look.icon);
        if (icon) {
            e.image->showIcon(*icon, look.icon, m_icons.get());
            e.shape->setVisible(false);
        } else {
            e.image->clearIcon();
            e.shape->setVisible(true);
        }
        e.image->setTip(look.rule ? ruleTip : defaultTip);
    }
}

void PlanViewForm::iconArrived(const QString& path) {
    // Without room for it the icon is not kept.
    const std::optional<QImage> icon = m_icons->kept(path);
    for (auto& [n, e] : m_elements) {
        if (n == 0 || e.icon != path)
            continue;
        if (icon)
            e.image->showIcon(*icon, path, m_icons.get());
        else
            e.image->clearIcon();
        e.shape->setVisible(!icon);
    }
}

void PlanViewForm::iconRefused(const QString& path, const QString& why) {
    // Refused for what befell its drawing, the icon drawn before stands.
    iconArrived(path);
    // The trace is written once the looks are set.
    addDebug(m_icons->refusalTrace(path, why));
}

void PlanViewForm::CheckAreaPresetArray() {
    askOrRecolourAreas(false);
}

void PlanViewForm::forgetAreas() {
    m_areastoCheck->clear();
    m_askedAreas.clear();
    m_askedByPlacing.clear();
}

void PlanViewForm::askOrRecolourAreas(bool once, const QSet<int>& askedAlready) {
    // The list is read into a copy: a recolouring may not change it under us.
    QList<int> areas;
    for (int i = 0; i < m_areastoCheck->count(); ++i)
        areas.append(m_areastoCheck->item(i)->text().toInt());
    const SharedTables& tables = m_owner.station().tables();
    for (int a : areas) {
        if (SharedTables::validArea(a) && tables.AreaPreset[a] == 0 && askedAlready.contains(a))
            continue;
        askOrRecolourArea(a, once);
    }
}

bool PlanViewForm::askOrRecolourArea(int a, bool once) {
    if (!SharedTables::validArea(a))
        return false;
    const SharedTables& tables = m_owner.station().tables();
    if (tables.AreaPreset[a] != 0) {
        IndicatorChange(a, tables.AreaPreset[a]);
        return false;
    }
    if (once && m_askedAreas.contains(a))
        return false;
    m_askedAreas.insert(a);
    AskforCurrentPreset(m_owner.net(), a);
    return true;
}
