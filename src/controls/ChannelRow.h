#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;

// One channel of the level editor: number, name, level slider with its lamp
// and the level as typed text. Moving the slider in any way keeps the text
// and the lamp in step and tells the window (levelChanged).
class ChannelRow : public QWidget {
    Q_OBJECT
public:
    ChannelRow(int channel, const QString& name, QWidget* parent = nullptr);

    int channel() const { return m_channel; }
    int level() const;
    void setLevel(int percent);
    QString name() const;
    void setName(const QString& name);
    // "?" in place of the lamp while a level is asked for.
    void showAsked();
    // A report: a level that can be set shows the slider and lamp; byte 0
    // hides the slider so "Don't Care : levels can not be set" shows.
    void showReported(bool settable);
    bool asked() const;
    bool settable() const;
    QColor lampColour() const;

signals:
    void levelChanged(int channel);
    void pressed(int channel);
    void released(int channel);
    void nameEdited(int channel);

private:
    void LevelScroll_Change();
    void LevelPercentageTextBox_Enter();

    int m_channel;
    QLabel* m_query = nullptr;
    QLabel* m_bulb = nullptr;
    QLabel* m_dontCare = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_percent = nullptr;
};
