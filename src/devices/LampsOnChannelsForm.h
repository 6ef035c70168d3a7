#pragma once

#include <QWidget>

class Station;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

// Which lamp types hang on each lighting channel and how many of each; the
// window also names the channel, and wants a name before it stores lamps.
class LampsOnChannelsForm : public QWidget {
    Q_OBJECT
public:
    explicit LampsOnChannelsForm(Station& station, QWidget* owner = nullptr);

    // The chosen area and channel, 0 while none is chosen.
    int chosenArea() const;
    int chosenChannel() const;

    // The actions of the window's controls.
    void addLamps();
    void storeChannelName();
    void removeCurrentLampType();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadLists();
    void areaChosen();
    // The channel entries of the chosen area: each number with its name.
    void nameChannels();
    void refreshChannel();

    Station& m_station;
    QComboBox* m_area;
    QComboBox* m_channel;
    QLineEdit* m_name;
    QLineEdit* m_qty;
    QComboBox* m_lampType;
    QPushButton* m_enter;
    QTableWidget* m_grid;
    QMenu* m_menu;
};
