#pragma once

#include <QString>

class Configuration;
class ConfigFormSettings;
class QCheckBox;
class QWidget;
class Station;
struct ConfigFlag;

// What every page of the configuration window works on. `loaded` is false
// while the window shows the stored settings: the controls' changes then
// only follow the load and act on nothing beyond the live settings.
struct ConfigPageContext {
    Configuration& configuration;
    Station& station;
    ConfigFormSettings& settings;
    bool loaded = false;

    void addMonitor(const QString& origin, const QString& comments) const;
};

namespace configpage {

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The text of a number in its shortest decimal form.
QString numberText(double v);

// A box for one live flag: each change of the tick is the flag's new value
// (2 for the third state of a box showing an odd stored value).
QCheckBox* flagBox(ConfigPageContext& context, const ConfigFlag& flag, QWidget* parent);
void showFlag(QCheckBox* box, int value);

} // namespace configpage
