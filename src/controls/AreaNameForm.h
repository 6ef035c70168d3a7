#pragma once

#include "controls/AreaNameStore.h"

#include <QDialog>
#include <functional>

class InputForm;
class QPushButton;
class QTableWidget;
class Station;

// "Area Names - (Dynalite)": names for areas 0-255 and for the presets of a
// named area, written to the database at once; the shared name tables are
// reloaded when the window closes.
class AreaNameForm : public QDialog {
    Q_OBJECT
public:
    explicit AreaNameForm(Station& station, QWidget* parent = nullptr);

    void UpdateAreaGrid();
    void UpdatePresetGrid();
    // Makes the system's one-step macros of every named area and preset,
    // through `generateAreaPresetMacros` (nothing when it is not set).
    void GenerateAreaPresetMacros();
    std::function<void()> generateAreaPresetMacros;

    // Shows the input window and waits; tests answer it in its place.
    std::function<void(InputForm& input)> runInput;

    void AreasFlexGrid_Click();
    void AreasFlexGrid_DblClick();
    void PresetsFlexGrid_DblClick();
    void AreasFlexGrid_KeyDown(int key);
    void PresetsFlexGrid_KeyDown(int key);
    void ApplytoAllButton_Click();
    void exitbutton_Click();
    void CancelButton_Click();

    // The area of the area grid's selected row (0 when none is selected).
    int selectedArea() const;
    int selectedPreset() const;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void fillGrid(QTableWidget* grid, int first, int last, const QMap<int, QString>& names);
    void reportFailure(const QString& error);
    void showInput(InputForm& input);
    // Shows a box of this window's own, made on the heap, and frees it; false
    // when this window went meanwhile.
    bool runAndFree(InputForm* input);

    Station& m_station;
    AreaNameStore m_store;
    QTableWidget* m_areas = nullptr;
    QTableWidget* m_presets = nullptr;
    // A grid is being refilled: its current row changes by program.
    bool m_filling = false;
};
