#pragma once

#include "devices/ChannelLevelStore.h"

#include <QWidget>
#include <functional>

class Station;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;

// The level editor of one light-box channel: its named levels, entered
// typed or from the favourites (pairs used on other boxes), and deleted.
class StrandelChannelLevelsForm : public QWidget {
    Q_OBJECT
public:
    // The text of the light-box editor's box number, read at every fill.
    using BoxText = std::function<QString()>;

    StrandelChannelLevelsForm(Station& station, BoxText boxText, QWidget* owner = nullptr);

    // Takes the channel's three labels from the light-box editor. The lists
    // follow at the next activation, or at once while the window is shown.
    void handOver(const QString& areaText, const QString& channelText, const QString& channelDesc);

    void FillChannelLevels();
    void DeleteChannelLevel();
    // Enters the typed level and name; false when nothing was stored.
    bool enterLevel();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void levelTextChanged(const QString& text);
    void favouriteChosen(int index);
    qint64 area() const;
    qint64 channel() const;

    ChannelLevelStore m_store;
    BoxText m_boxText;
    bool m_fillPending = false;
    QLabel* m_area;
    QLabel* m_channel;
    QLabel* m_channelDesc;
    QLineEdit* m_level;
    QLabel* m_percent;
    QLineEdit* m_name;
    QListWidget* m_list;
    QComboBox* m_favourites;
    QMenu* m_menu;
};
