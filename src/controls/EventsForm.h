#pragma once

#include "controls/EventStore.h"

#include <QWidget>

class Station;
class QComboBox;

// "Events": named rules that start a macro when an area reaches a preset or
// a custom code is heard. After every change the station's event tables are
// reloaded, so the decoder acts on the change at once.
class EventsForm : public QWidget {
    Q_OBJECT
public:
    explicit EventsForm(Station& station, QWidget* parent = nullptr);

    // Fills the five lists; it does not empty them itself.
    void Form_Load();
    // Refills the macro list only (the selected macro is lost).
    void UpdateControls();

    void AreaCombo_Click();
    void eventcombo_Click();
    void eventcombo_LostFocus();
    void NewButton_Click();
    void Deletebutton_Click();
    void OkButton_Click();
    void CancelButton_Click();

    // A list item is current and its text is the item's own, not typed over.
    static bool isSelected(const QComboBox* combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* addCombo(const char* name);
    void emptyLists();
    void fillMacros();
    void reloadEventTables();
    void loadFailed(const QString& what, const QString& error);

    Station& m_station;
    EventStore m_store;
    QComboBox* m_event = nullptr;
    QComboBox* m_area = nullptr;
    QComboBox* m_preset = nullptr;
    QComboBox* m_customCode = nullptr;
    QComboBox* m_macro = nullptr;
};
