#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class ScheduleGroupsService;

// "Rename Group": a new name for the group whose number ScheduleGroup_IDLabel
// holds.
class ScheduleRenameGroupForm : public QDialog {
    Q_OBJECT
public:
    ScheduleRenameGroupForm(ScheduleGroupsService& service, QWidget* parent = nullptr);

    // Shows the present name of the group in ScheduleGroup_IDLabel.
    void Getdetails();

    void OkButton_Click();
    void CancelButton_Click();

Q_SIGNALS:
    // A new name was written; the groups window lists the groups anew.
    void renamed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScheduleGroupsService& m_service;
    QLabel* m_id = nullptr;
    QLabel* m_oldName = nullptr;
    QLineEdit* m_newName = nullptr;
};
