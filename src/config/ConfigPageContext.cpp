/*
 * Binds check boxes to live flags both ways: flagBox writes a box's ticks to its flag and showFlag
 * puts a flag's value on a box.
 */
#include "config/ConfigPageContext.h"

#include "config/ConfigRecord.h"
#include "core/ConfigFormSettings.h"
#include "core/Station.h"

#include <QCheckBox>

void ConfigPageContext::addMonitor(const QString& origin, const QString& comments) const {
    Monitor& monitor = station.monitor();
    monitor.MonitorAdditem(origin, QString(), QString(), monitor.nowStamp(), comments, QString(), QString(),
                           QString(), QString());
}

namespace configpage {

namespace {

// Qt numbers the partial state 1 and the full tick 2, so the raw state would swap the two stored
// values.
int stateValue(int state) {
    return state == Qt::Unchecked ? 0 : state == Qt::PartiallyChecked ? 2 : 1;
}

} // namespace

QString numberText(double v) {
    // Negative zero compares equal to 0 and is replaced, so the text is "0" and not "-0".
    return QString::number(v == 0 ? 0.0 : v, 'g', 15);
}

QCheckBox* flagBox(ConfigPageContext& context, const ConfigFlag& f, QWidget* parent) {
    auto* box = named(new QCheckBox(QString::fromLatin1(f.caption), parent), f.name);
    ConfigFormSettings& settings = context.settings;
    // The settings are held by reference and must outlive parent, whose destruction ends the
    // connection.
    QObject::connect(box, &QCheckBox::stateChanged, parent,
                     [&settings, f](int state) { settings.*(f.flag) = stateValue(state); });
    return box;
}

void showFlag(QCheckBox* box, int value) {
    // A stored 5, say, shows as the third state.
    if (value != 0 && value != 1) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace configpage
