#pragma once

#include <QMap>
#include <QWidget>
#include <functional>

class Station;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The light-box editor: the area and three consecutive channels of each box
// number, with a description of each channel.
class StrandelLightBoxForm : public QWidget {
    Q_OBJECT
public:
    // Opens the level editor of one channel over `owner`.
    using LevelsOpener = std::function<void(QWidget* owner, const QString& areaText,
                                            const QString& channelText, const QString& channelDesc)>;

    StrandelLightBoxForm(Station& station, LevelsOpener openLevels, QWidget* owner = nullptr);

    // Checks the box shown and writes its three rows and every level's
    // message in one transaction; false after a refusal or failure whose
    // message has been shown.
    bool SaveLightBox();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open();
    void clearBox();
    void loadBox(int index);
    void areaChosen(int index);
    void firstChannelChosen(int index);
    // The box holding one of the channels of the area, other than `box`; 0 for none.
    qint64 otherBox(qint64 area, qint64 channel, qint64 box) const;
    // The first message of a clash of first channel `c`, empty when there is none.
    QString channelClash(qint64 area, qint64 c, qint64 box) const;
    void deleteBox();
    void channelLevels(int which);
    // A channel of the chosen area as its entries and labels show it: its
    // number and its name.
    QString channelText(qint64 channel) const;

    Station& m_station;
    LevelsOpener m_openLevels;
    QComboBox* m_box;
    QComboBox* m_area;
    QComboBox* m_first;
    QLabel* m_second;
    QLabel* m_third;
    // The names of the chosen area's channels.
    QMap<int, QString> m_channelNames;
    QLineEdit* m_desc[3];
};
