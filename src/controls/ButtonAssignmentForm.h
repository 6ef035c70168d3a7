#pragma once

#include "controls/ButtonAssignmentStore.h"

#include <QDialog>
#include <QPointer>
#include <QSize>

class Station;
class ButtonPanel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// "Button Assignment": one panel button's label, starting macro and hidden
// flag, and in the advanced size its multi-state rules. Rules are stored the
// moment they are entered or deleted; the base assignment only by Save.
class ButtonAssignmentForm : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kSimpleTwips{6045, 2670};
    static constexpr QSize kAdvancedTwips{10365, 8580};
    static constexpr int kLabelLength = 50;

    explicit ButtonAssignmentForm(Station& station, QWidget* parent = nullptr);

    // The panel position (1-24) being edited.
    int CurrentButton = 0;

    // The panel whose button is edited: hidden at once, reloaded by Save and
    // Delete. Without one the tables alone change.
    void setPanel(ButtonPanel* panel) { m_panel = panel; }

    // The button a right click opens the editor for: its position, its stored
    // starting macro (none selected when no item has that exact name), its
    // hidden flag and the label it shows now.
    void setButton(int index, const QString& macroName, bool hidden, const QString& label);

    // Empties the lists and the grid and refills the lists.
    void UpdateControls();
    // The rules of CurrentButton, afresh; nothing is left selected.
    void RefreshMultiStateGrid();

    void AdvancedCheck_Click();
    void AreaCombo_Click();
    void AreaCombo_GotFocus();
    void CustomCombo_GotFocus();
    void buttonlabeltextbox_LostFocus();
    void HideButtonCheck_Click();
    void ColourLabel_Click();
    void enterbutton_Click();
    void ButtonFlexGrid_KeyDown(int key);
    void SaveButton_Click();
    void Deletebutton_Click();
    void exitbutton_Click();

    // The rule colour as stored (button face at first).
    qint64 colourValue() const { return m_colour; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showColour();
    void loadFailed(const QString& what, const QString& error);

    Station& m_station;
    ButtonAssignmentStore m_store;
    QPointer<ButtonPanel> m_panel;
    qint64 m_colour = ButtonAssignmentStore::kButtonFace;

    QLineEdit* m_label = nullptr;
    QComboBox* m_macro = nullptr;
    QCheckBox* m_advanced = nullptr;
    QCheckBox* m_hide = nullptr;
    QGroupBox* m_frame = nullptr;
    QComboBox* m_area = nullptr;
    QComboBox* m_preset = nullptr;
    QComboBox* m_custom = nullptr;
    QLineEdit* m_ruleLabel = nullptr;
    QLabel* m_colourLabel = nullptr;
    QComboBox* m_ruleMacro = nullptr;
    QTableWidget* m_grid = nullptr;
};
