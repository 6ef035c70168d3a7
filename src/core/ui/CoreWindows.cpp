/*
 * Creates the core layer's windows on demand and passes start-up texts and replay percentages on
 * to the title window. The accessors fill a QPointer member when it is null, so a window deleted
 * elsewhere is built anew on the next call. Apart from showTitle, the title functions do nothing
 * when there is no title window.
 */
#include "core/ui/CoreWindows.h"

#include "core/Station.h"
#include "core/ui/DebugForm.h"
#include "core/ui/MonitorListViewForm.h"
#include "core/ui/TitleForm.h"

#include <QProgressBar>

namespace {

void followReplay(QProgressBar* bar, int percent) {
    if (percent == Monitor::kReplayEnded) {
        bar->hide();
        return;
    }
    bar->setRange(0, 100);
    bar->setValue(percent);
    bar->show();
}

} // namespace

CoreWindows::CoreWindows(Station& station) : m_station(station) {}

// The windows are created without a parent, so they are deleted here; one already gone reads as
// null, which delete ignores.
CoreWindows::~CoreWindows() {
    delete m_titleForm.data();
    delete m_debugForm.data();
    delete m_monitorForm.data();
}

CoreWindows& CoreWindows::of(Station& station) {
    if (auto* windows = dynamic_cast<CoreWindows*>(station.windows()))
        return *windows;
    auto windows = std::make_unique<CoreWindows>(station);
    // Taken before the move, which leaves the unique_ptr empty.
    CoreWindows& attached = *windows;
    station.attachWindows(std::move(windows));
    return attached;
}

TitleForm* CoreWindows::titleForm() {
    if (!m_titleForm)
        m_titleForm = new TitleForm;
    return m_titleForm;
}

void CoreWindows::releaseTitleForm() {
    if (m_titleForm) {
        m_titleForm->hide();
        m_titleForm->deleteLater();
        // Cleared at once, since the deletion itself waits for the event loop.
        m_titleForm = nullptr;
    }
}

DebugForm* CoreWindows::debugForm() {
    if (!m_debugForm)
        m_debugForm = new DebugForm(m_station.debugLog());
    return m_debugForm;
}

MonitorListViewForm* CoreWindows::monitorListViewForm() {
    if (!m_monitorForm)
        m_monitorForm = new MonitorListViewForm(m_station.monitor(), m_station.clock());
    return m_monitorForm;
}

Monitor::ReplayProgress CoreWindows::progressOn(QProgressBar* bar) {
    // The callback may outlive the bar; the QPointer then turns it into a no-op.
    return [bar = QPointer<QProgressBar>(bar)](int percent) {
        if (bar)
            followReplay(bar, percent);
    };
}

void CoreWindows::showTitle() {
    TitleForm* title = titleForm();
    title->show();
    title->repaint();
}

void CoreWindows::setTitleProgress(const QString& text) {
    if (m_titleForm)
        m_titleForm->setProgress(text);
}

void CoreWindows::repaintTitle() {
    if (m_titleForm)
        m_titleForm->repaint();
}

void CoreWindows::setTitleBar(int percent) {
    if (m_titleForm)
        followReplay(m_titleForm->progressBar(), percent);
}
