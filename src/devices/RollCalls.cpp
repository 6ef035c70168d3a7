#include "devices/RollCalls.h"

RollCalls::RollCalls(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

RollCalls::~RollCalls() {
    delete m_rollCallForm.data();
}

RollCallForm* RollCalls::rollCallForm(QWidget* owner) {
    if (m_rollCallForm.isNull())
        m_rollCallForm = new RollCallForm(
            m_station,
            [this](QWidget* parent, std::function<void(const QString&)> chosen) {
                if (pickRecipient)
                    pickRecipient(parent, std::move(chosen));
            },
            owner);
    return m_rollCallForm.data();
}
