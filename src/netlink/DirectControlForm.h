#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class NetLink;
class Station;

// "Direct Control": recall a preset in an area, see which preset an area is
// in, and run, enable or disable a macro by hand. Closing it unloads it.
class DirectControlForm : public QWidget {
    Q_OBJECT
public:
    DirectControlForm(Station& station, NetLink& net, QWidget* parent = nullptr);
    ~DirectControlForm() override;

    // Empties and refills the area and macro lists.
    void UpdateControls();
    // An area was chosen (by the operator or by code).
    void AreaCombo_Click();
    // A macro was chosen.
    void MacroCombo_Click();
    // Tick of CheckPresetTimer: the status of the chosen area.
    void CheckPresetTimer_Timer();

    QComboBox* AreaCombo = nullptr;
    QComboBox* PresetCombo = nullptr;
    QComboBox* MacroCombo = nullptr;
    QLabel* AreaisinPresetLabel = nullptr;
    QCheckBox* macroenabledcheck = nullptr;
    QTimer* CheckPresetTimer = nullptr;

signals:
    // RunMacro of the chosen macro.
    void macroRequested(const QString& name);
    // "View Macros Running": show the running-macros window.
    void showThreadsFormRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AreaPresetButton_Click();
    void MacroButton_Click();
    void macroenabledcheck_Click();
    void enterPressed(QComboBox* combo);
    // The Area box holds no area: neither the status nor the preset list may
    // go on describing the area chosen before.
    void showNoArea();
    // Why a recall or a macro's Run sent nothing; kept against the status
    // timer until the operator chooses again.
    void tellNothingSent(const QString& why);
    void endTelling();

    Station& m_station;
    NetLink& m_net;
    bool m_telling = false;
    QString m_toldOver;
};
