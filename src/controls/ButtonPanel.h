#pragma once

#include "core/PanelLayout.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class Station;
class StationServices;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPalette;
class QPushButton;

// A stored colour value as the buttons show it: red in the low byte, then
// green and blue; from 0x80000000 up the low byte names a system colour,
// taken from `palette` (15, the button face, is its button colour).
QColor colourFromStored(qint64 stored, const QPalette& palette);

// What a right click hands to the button assignment editor.
struct ButtonAssignmentRequest {
    int index = 0;
    QString label;     // the label the button shows now
    QString macroName; // the stored starting macro; empty when none exists
    bool hidden = false;
};

// The main window's panel of 24 macro buttons with their bordered
// placeholders, their tray-menu mirrors and the multi-state rules that change
// them while the station runs.
class ButtonPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtons = 24;
    // The tray items are appended to `miniPanel`.
    ButtonPanel(Station& station, StationServices& services, QMenu* miniPanel, QWidget* parent = nullptr);

    // The panel size: shows every element, then hides the positions the size
    // does not use.
    void setButtonCount(int count);
    int ButtonCount() const { return m_layout.buttonCount; }
    const PanelLayout& currentLayout() const { return m_layout; }
    void setCanEditButtons(bool on) { m_canEditButtons = on; }
    bool CanEditButtons() const { return m_canEditButtons; }

    // Reloads labels, macros and visibility from Buttons.
    void GetButtonLabels();
    // Loads what the multi-state rules listen for and applies the rules of
    // areas whose preset is known; asks the other areas.
    void GetButtonChanges();
    // Applies the rules that match one report: an area's preset, or a heard
    // custom code with area and preset 0.
    void ButtonChange(int area, int preset, const QString& customCode);

    void Command1_Click(int index);
    void Minibutton_Click(int index) { Command1_Click(index); }
    // A mouse press on a button or its placeholder; `button` is the mask of
    // held mouse buttons (1 left, 2 right, 4 middle).
    void RightMouseonButton(int index, int button);
    void Command3_Click();

    QPushButton* Command1(int index) const;
    QLabel* InvisiblebuttonLabel(int index) const;
    QAction* Minibutton(int index) const;
    QString ButtonMacros(int index) const;
    QPushButton* Command3() const { return m_command3; }
    QFrame* sizehandle(int k) const;
    QRect command3Twips() const { return m_command3Twips; }
    QPoint sizehandleTwips(int k) const;

    // Opens the button assignment editor for a right click; empty while the
    // station has no editor.
    std::function<void(const ButtonAssignmentRequest&)> editButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool validIndex(int index) { return index >= 1 && index <= kButtons; }
    void addMonitor(const QString& comments);

    Station& m_station;
    StationServices& m_services;
    PanelLayout m_layout;
    bool m_canEditButtons = false;
    std::array<QPushButton*, kButtons + 1> m_buttons{};
    std::array<QLabel*, kButtons + 1> m_placeholders{};
    std::array<QAction*, kButtons + 1> m_minibuttons{};
    std::array<QString, kButtons + 1> m_buttonMacros;
    QPushButton* m_command3 = nullptr;
    QRect m_command3Twips;
    std::array<QFrame*, 8> m_sizehandles{};
    std::array<QPoint, 8> m_sizehandleTwips{};
};
