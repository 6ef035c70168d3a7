/*
 * Creates the plan view and links it in both directions: decoder signals and the macro run-time
 * lead into it, and its own hooks lead out to the preset form. The services are captured by
 * reference and must outlive the plan view's hooks.
 */
#include "app/PlanViewWiring.h"

#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "planview/PlanView.h"

std::unique_ptr<PlanView> wirePlanView(Station& station, StationServices& services) {
    auto planView = std::make_unique<PlanView>(station, services.net());
    PlanView* p = planView.get();
    InboxDecoder& decoder = services.decoder();
    // With the plan view as receiver, Qt drops both connections when it is destroyed, even if the
    // decoder lives on.
    QObject::connect(&decoder, &InboxDecoder::indicatorChangeRequested, p,
                     &PlanView::indicatorChangeRequested);
    QObject::connect(&decoder, &InboxDecoder::checkAreaPresetArrayRequested, p,
                     &PlanView::checkAreaPresetArrayRequested);
    services.runtime().setPlanView(p);

    // The preset and channel-level editor serves the plan view's indicators.
    p->hooks.showPresetForm = [&services](int area, QWidget* opener) {
        // The hooks ask for the preset form when they run, so wiring alone does not fetch it.
        services.presetForm()->showArea(area, opener);
    };
    p->hooks.RequestlevelofChannel = [&services](int area, int channel) {
        services.presetForm()->RequestlevelofChannel(area, channel);
    };
    p->hooks.SavePreset = [&services](int area, int preset) {
        services.presetForm()->SavePreset(area, preset);
    };
    return planView;
}
