#pragma once

#include "devices/LampStore.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class Station;
class LampTypeEditForm;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

// The catalogue of lamp types: added here, changed in the edit window,
// deleted after a question, and their load curves opened.
class LampTypeForm : public QWidget {
    Q_OBJECT
public:
    // Shows the load curve of a lamp type (its key and description).
    using PropertiesOpener = std::function<void(qint64 lampFittingId, const QString& description)>;

    LampTypeForm(Station& station, PropertiesOpener openProperties, QWidget* owner = nullptr);

    void GetLampTypes();
    void addLampType();
    LampTypeEditForm* lampTypeEditForm() const { return m_edit.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The description in column 0 of the current row; empty without one.
    QString currentDescription() const;
    void editCurrent();
    void deleteCurrent();
    void propertiesOfCurrent();

    LampStore m_store;
    PropertiesOpener m_openProperties;
    QTableWidget* m_grid;
    QLineEdit* m_description;
    QLineEdit* m_wattage;
    QPushButton* m_enter;
    QMenu* m_menu;
    QPointer<LampTypeEditForm> m_edit;
};

// Changes one lamp type, found by the description it had when the edit began.
class LampTypeEditForm : public QWidget {
    Q_OBJECT
public:
    LampTypeEditForm(LampStore& store, std::function<void()> saved, QWidget* owner);

    QString EditLampDescription;

    // Stores the change and closes; stays open when there is nothing to
    // store or the store refuses it.
    void save();

private:
    LampStore& m_store;
    std::function<void()> m_saved;
    QLineEdit* m_description;
    QLineEdit* m_wattage;
};
