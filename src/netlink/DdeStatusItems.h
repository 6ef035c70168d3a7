#pragma once

#include <QObject>
#include <QString>
#include <array>

// The status items the station publishes to outside programs (the DDE server
// topic, served over D-Bus): the current preset of every area and the last
// area/preset pair seen. The inbox decoder writes them only while the server
// is loaded.
class DdeStatusItems : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr int kAreas = 256;

    // True while the DDE server is loaded (set by its load and unload).
    bool DDEServerLoaded = false;

    // StatusArea(area), area 1-255; empty until a preset is seen.
    QString StatusArea(int area) const;
    void setStatusArea(int area, const QString& text);
    QString StatusofAreaPreset() const { return m_StatusofAreaPreset; }
    void setStatusofAreaPreset(const QString& text);

    // The item name under which StatusArea(area) is published.
    static QString statusAreaItem(int area);
    static QString statusofAreaPresetItem() { return QStringLiteral("StatusofAreaPreset"); }

signals:
    // An item's text changed (for advise links).
    void itemChanged(const QString& item, const QString& value);

private:
    std::array<QString, kAreas> m_StatusArea;
    QString m_StatusofAreaPreset;
};
