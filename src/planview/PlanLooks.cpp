#include "planview/PlanLooks.h"

void PlanLooks::setRules(PlanViewStore::PictureRules rules) {
    m_rules = std::move(rules);
    m_looks.clear();
}

const QList<PlanLooks::Look>& PlanLooks::of(int Area, int Preset) {
    const qint64 key = (qint64(Area) << 32) | quint32(Preset);
    auto cached = m_looks.constFind(key);
    if (cached != m_looks.constEnd())
        return cached.value();
    // The default pass and then the rule pass, folded into the last look each
    // indicator is given: an indicator named twice takes the later one.
    QList<Look> looks;
    QHash<int, qsizetype> at;
    auto give = [&](const Look& look) {
        auto it = at.constFind(look.index);
        if (it == at.constEnd()) {
            at.insert(look.index, looks.size());
            looks.append(look);
        } else {
            looks[it.value()] = look;
        }
    };
    const QList<PlanViewStore::DefaultLook> defaults = m_rules.defaults.value(Area);
    for (const PlanViewStore::DefaultLook& d : defaults)
        give({d.index, d.colour, QString(), false});
    if (!defaults.isEmpty()) {
        for (const PlanViewStore::RuleLook& r : m_rules.rules.value(Area).value(Preset))
            give({r.index, r.colour, r.icon, true});
    }
    return m_looks[key] = looks;
}
