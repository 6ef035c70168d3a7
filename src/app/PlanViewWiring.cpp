#include "app/PlanViewWiring.h"

#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "planview/PlanView.h"

#include <QComboBox>

std::unique_ptr<PlanView> wirePlanView(Station& station, StationServices& services) {
    auto planView = std::make_unique<PlanView>(station, services.net());
    PlanView* p = planView.get();
    InboxDecoder& decoder = services.decoder();
    QObject::connect(&decoder, &InboxDecoder::indicatorChangeRequested, p,
                     &PlanView::indicatorChangeRequested);
    QObject::connect(&decoder, &InboxDecoder::checkAreaPresetArrayRequested, p,
                     &PlanView::checkAreaPresetArrayRequested);
    services.runtime().setPlanView(p);

    // The preset and channel-level editor serves the plan view's indicators.
    p->hooks.showPresetForm = [&services](int area) {
        PresetForm* form = services.presetForm();
        form->show();
        form->raise();
        form->activateWindow();
        // Its areas 1 to 255 in order; choosing one loads it as the operator's choice would.
        if (auto* combo = form->findChild<QComboBox*>(QStringLiteral("AreaCombo"))) {
            combo->setCurrentIndex(area >= 1 && area <= combo->count() ? area - 1 : -1);
            form->AreaCombo_Click();
        }
    };
    p->hooks.RequestlevelofChannel = [&services](int area, int channel) {
        services.presetForm()->RequestlevelofChannel(area, channel);
    };
    p->hooks.SavePreset = [&services](int area, int preset) {
        services.presetForm()->SavePreset(area, preset);
    };
    return planView;
}
