#pragma once

#include "scheduler/ScheduleGroupsForm.h"
#include "scheduler/ScheduleRenameGroupForm.h"
#include "scheduler/ScheduleSave.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class ScheduleEngine;
class ScheduleGroupsForm;
class Station;

// "Scheduler": the editor of one schedule. It holds the schedule only in its
// controls; "Ok" stores it through the save service and closes the window.
class SchedulerForm : public QDialog {
    Q_OBJECT
public:
    SchedulerForm(Station& station, ScheduleEngine& engine, QWidget* parent = nullptr);

    // Shows the macro editor; `closed` runs once it has been closed.
    std::function<void(std::function<void()> closed)> showMacroForm;
    // Runs after a successful save, before the window closes.
    std::function<void()> saved;

    void Form_Load();
    void LoadDefaultsforControls();
    void RefreshExceptionsList();
    // Lays a stored schedule over the controls; false when it (or its macro)
    // no longer exists, in which case nothing is changed.
    bool LoadSchedule(qint64 Scheduler_ID);

    void SaveButton_Click();
    void CancelButton_Click();
    void EditButton_Click();
    void EditGroupsButton_Click();

    ScheduleEntries entries() const;
    QLabel* Scheduler_IDLabel() const { return m_idLabel; }
    ScheduleGroupsForm* groupsForm() const { return m_groups; }

    // The window's height in twips (15 to a pixel).
    static constexpr int kTallTwips = 7815;
    static constexpr int kShortTwips = 4500;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void ScheduleRecursCheckBox_Click();
    void MacroCombo_Click();
    void showKind(QGroupBox* frame, bool exceptions);
    void setActive(QWidget* w, bool on);
    void setTiming(bool specific);
    static void fill(QComboBox* combo, const QStringList& texts, int chosen);
    static void choose(QComboBox* combo, const QString& text);
    void openGroups(int position);

    Station& m_station;
    ScheduleEngine& m_engine;
    ScheduleSaveService m_save;
    bool m_inNewMacro = false;

    QRadioButton *m_specific, *m_sun;
    QTimeEdit *m_specificTime, *m_hours;
    QComboBox *m_beforeAfter, *m_sunriseSunset;
    QDateTimeEdit* m_startDate;
    QCheckBox* m_recurs;
    QComboBox* m_macro;
    QGroupBox* m_recurrence;
    QRadioButton *m_daily, *m_weekly, *m_monthly, *m_yearly, *m_group;
    QGroupBox *m_dailyFrame, *m_weeklyFrame, *m_monthlyFrame, *m_yearlyFrame, *m_groupFrame;
    QRadioButton *m_d1, *m_d2, *m_d3;
    QLineEdit* m_d1Days;
    QLineEdit* m_weeks;
    QCheckBox* m_weekDays[7];
    QRadioButton *m_m1, *m_m2;
    QLineEdit *m_m1Day, *m_m1Months, *m_m2Months;
    QComboBox *m_m2Ordinal, *m_m2Weekday;
    QRadioButton *m_y1, *m_y2;
    QLineEdit* m_y1Day;
    QComboBox *m_y1Month, *m_y2Ordinal, *m_y2Weekday, *m_y2Month;
    QComboBox* m_groupDates;
    QPushButton* m_editGroups;
    QLabel* m_exceptionLabel;
    QComboBox* m_exceptions;
    QPushButton* m_editExceptions;
    QPushButton *m_saveButton, *m_cancelButton;
    QLabel* m_idLabel;
    QPointer<ScheduleGroupsForm> m_groups;
};
