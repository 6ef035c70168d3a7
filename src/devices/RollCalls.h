#pragma once

#include "devices/RollCallForm.h"
#include "devices/RollCallProgressForm.h"
#include "macros/runtime/MacroServices.h"

#include <QObject>
#include <QPointer>

class Station;
class QWidget;

// The roll-call windows, each created on first use: the editor of the
// roll-call lists and the window of a run, which goes when its run is over.
class RollCalls : public QObject, public RollCallStarter {
    Q_OBJECT
public:
    explicit RollCalls(Station& station, QObject* parent = nullptr);
    ~RollCalls() override;

    // The address book's pick of one recipient; empty leaves the button idle.
    RollCallForm::RecipientPicker pickRecipient;
    // The sends, mails and macro starts of the runs.
    RollCallRunHooks runHooks;

    RollCallForm* rollCallForm(QWidget* owner = nullptr);
    bool hasRollCallForm() const { return !m_rollCallForm.isNull(); }

    RollCallProgressForm* rollCallProgressForm();
    bool hasRollCallProgressForm() const { return !m_progressForm.isNull(); }

    // A macro's roll call: queues its devices and shows the run.
    bool RollCall(const QString& rollCallName, QString* error) override;
    // Every version reply on the network, whether or not a run is going on.
    void Response(int device, int box, int versionHigh, int versionLow);

private:
    Station& m_station;
    QPointer<RollCallForm> m_rollCallForm;
    QPointer<RollCallProgressForm> m_progressForm;
};
