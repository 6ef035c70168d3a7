#pragma once

#include <QWidget>
#include <functional>

class Station;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The register of installed devices, the named roll calls built from it and
// the actions each roll call takes after a run with silent devices. Every
// change is written at once.
class RollCallForm : public QWidget {
    Q_OBJECT
public:
    // Picks one recipient from the address book; the callback gets the text
    // read back (a single blank when nothing was chosen).
    using RecipientPicker = std::function<void(QWidget* parent, std::function<void(const QString&)> chosen)>;

    RollCallForm(Station& station, RecipientPicker pickRecipient, QWidget* owner = nullptr);

    void FillDeviceTypes(bool showAll);
    int SelectedDeviceID() const { return m_selectedDeviceId; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The roll call being edited: a name chosen from the list as stored, a
    // typed one without blanks at its ends.
    QString rollCallName() const;
    void fillNames();
    void fillDeviceList();
    void fillMacros();
    void selectAllDevices();
    void chooseRollCall(int index);
    void newRollCall();
    void deleteRollCall();
    void enterDevice();
    void removeSelectedDevice();
    void deviceTicked(QTreeWidgetItem* item, int column);
    void saveActions();
    void pickRecipient();
    bool exec(const QString& sql, const QVariantList& values);

    Station& m_station;
    RecipientPicker m_pickRecipient;
    QComboBox* m_name;
    QListWidget* m_types;
    QCheckBox* m_showAll;
    QLineEdit* m_box;
    QLineEdit* m_description;
    QWidget* m_enter;
    QTreeWidget* m_list;
    QCheckBox* m_macroCheck;
    QComboBox* m_macro;
    QCheckBox* m_emailCheck;
    QLineEdit* m_recipients;
    int m_selectedDeviceId = 0;
    bool m_filling = false;
};
