#pragma once

#include "devices/RollCallForm.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The roll-call windows, each created on first use.
class RollCalls : public QObject {
    Q_OBJECT
public:
    explicit RollCalls(Station& station, QObject* parent = nullptr);
    ~RollCalls() override;

    // The address book's pick of one recipient; empty leaves the button idle.
    RollCallForm::RecipientPicker pickRecipient;

    RollCallForm* rollCallForm(QWidget* owner = nullptr);
    bool hasRollCallForm() const { return !m_rollCallForm.isNull(); }

private:
    Station& m_station;
    QPointer<RollCallForm> m_rollCallForm;
};
