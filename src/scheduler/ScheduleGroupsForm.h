#pragma once

#include "core/RegionalFormat.h"
#include "scheduler/ScheduleGroupsService.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class ScheduleRenameGroupForm;
class Station;

// "Schedule Groups": named groups of dates (public holidays) on the left, the
// selected group's dates on the right. Every change is written at once; the
// window only closes.
class ScheduleGroupsForm : public QDialog {
    Q_OBJECT
public:
    ScheduleGroupsForm(Station& station, const RegionalFormat& format, QWidget* parent = nullptr);

    void RefreshScheduleGroupList();
    void EnableDisableDatesinGroupList(bool Enable);
    void RefreshDatesinGroupList();
    // Selects the group at a position of the list (from 0); a position the
    // list does not have selects nothing.
    void SelectGroup(int Position);

    void AddNewScheduleGroup_Click();
    void RenameGroupButton_Click();
    void DeleteGroupbutton_Click();
    void AddDateButton_Click();
    void RemoveDateButton_Click();
    void SaveButton_Click();
    void EnableDisableDatesinGroupListTimer_Timer();

    // The rename window while it is open.
    ScheduleRenameGroupForm* renameForm() const { return m_rename; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<qint64> selectedGroup() const;

    Station& m_station;
    ScheduleGroupsService m_service;
    RegionalFormat m_format;
    QLineEdit* m_name = nullptr;
    QListWidget* m_groups = nullptr;
    QLabel* m_datesLabel = nullptr;
    QDateEdit* m_picker = nullptr;
    QPushButton* m_addDate = nullptr;
    QListWidget* m_dates = nullptr;
    QPushButton* m_removeDate = nullptr;
    QTimer m_timer;
    QPointer<ScheduleRenameGroupForm> m_rename;
};
