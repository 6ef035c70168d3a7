#pragma once

#include "scheduler/SchedulerForm.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QDateEdit;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class ScheduleEngine;
class SchedulerForm;
class Station;

// "Schedules": the schedules around one chosen day, each at its next
// occurrence on or after it, with the day's sun times, daylight saving and
// holiday groups. From here schedules are created, edited, deleted, disabled
// and enabled; the editor it opens is its own.
class ShowSchedulesForm : public QWidget {
    Q_OBJECT
public:
    ShowSchedulesForm(Station& station, ScheduleEngine& engine, QWidget* parent = nullptr);
    ~ShowSchedulesForm() override;

    // Shows the macro editor; `closed` runs once it has been closed.
    std::function<void(std::function<void()> closed)> showMacroForm;

    void RefreshGrid();
    void ShowSchedulesforThisDateDTPicker_Change();
    void TodayButton_Click();
    void UpDown1_DownClick();
    void UpDown1_UpClick();
    void CheckforTimeDateChange_Timer();
    void CreateNewScheduleButton_Click();
    void EditExistingScheduleButton_Click();
    void DeleteScheduleButton_Click();
    void DisableEnableSchedulebutton_Click();
    void CancelButton_Click();
    void Form_Click();

    QDate shownDay() const;
    // The schedule the operator chose in the grid, if any.
    std::optional<qint64> selectedSchedule() const { return m_selected; }
    // The editor while it exists.
    SchedulerForm* schedulerForm() const { return m_editor; }
    // Widths of the grid's columns 1 to 5 in twips, as last laid out.
    const std::array<int, 5>& columnTwips() const { return m_columnTwips; }

    // The widths of columns 1 to 5 for a grid of that many twips.
    static std::array<int, 5> columnWidths(int gridTwips);

    static constexpr int kMinWidthTwips = 13250;
    static constexpr int kMinHeightTwips = 5500;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void build();
    void FlexGrid_Click();
    void layoutColumns();
    void setToggleIdle();
    // The editor, made when missing; one not on the screen is put back to
    // its defaults first.
    SchedulerForm* editorForNew();
    void showEditor();

    Station& m_station;
    ScheduleEngine& m_engine;
    QDateEdit* m_picker;
    QPushButton* m_today;
    QLabel* m_note;
    QTableWidget* m_grid;
    QGroupBox* m_extra;
    QLabel *m_sunrise, *m_sunset, *m_daylight;
    QPlainTextEdit* m_daylightText;
    QLabel* m_memberLabel;
    QPlainTextEdit* m_memberText;
    QPushButton *m_create, *m_edit, *m_delete, *m_toggle, *m_cancel;
    QTimer m_timer;
    std::optional<qint64> m_selected;
    bool m_refreshing = false;
    std::array<int, 5> m_columnTwips{};
    QPointer<SchedulerForm> m_editor;
};
