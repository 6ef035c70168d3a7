#include "app/PlanViewWiring.h"

#include "controls/StationServices.h"
#include "planview/PlanView.h"

std::unique_ptr<PlanView> wirePlanView(Station& station, StationServices& services) {
    auto planView = std::make_unique<PlanView>(station, services.net());
    PlanView* p = planView.get();
    InboxDecoder& decoder = services.decoder();
    QObject::connect(&decoder, &InboxDecoder::indicatorChangeRequested, p,
                     &PlanView::indicatorChangeRequested);
    QObject::connect(&decoder, &InboxDecoder::checkAreaPresetArrayRequested, p,
                     &PlanView::checkAreaPresetArrayRequested);
    services.runtime().setPlanView(p);
    return planView;
}
