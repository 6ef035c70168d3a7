#pragma once

#include "core/Monitor.h"
#include "core/WindowsSeam.h"

#include <QPointer>

class DebugForm;
class MonitorListViewForm;
class QProgressBar;
class Station;
class TitleForm;

// The windows of the core layer: the title window of the start, the debug
// window and the monitor window, each created on first use. One set belongs
// to each station, which keeps it until it goes.
class CoreWindows : public WindowsSeam {
public:
    explicit CoreWindows(Station& station);
    ~CoreWindows() override;

    // The station's core windows, attached to it on first use.
    static CoreWindows& of(Station& station);

    // The title window, created on first use; released at the end of start-up.
    TitleForm* titleForm();
    bool hasTitleForm() const { return !m_titleForm.isNull(); }
    void releaseTitleForm();

    DebugForm* debugForm();
    // The monitor window, created hidden on first use.
    MonitorListViewForm* monitorListViewForm();

    // A progress bar that follows a monitor-history replay.
    static Monitor::ReplayProgress progressOn(QProgressBar* bar);

    void showTitle() override;
    bool hasTitle() const override { return hasTitleForm(); }
    void setTitleProgress(const QString& text) override;
    void repaintTitle() override;
    void setTitleBar(int percent) override;
    void releaseTitle() override { releaseTitleForm(); }

private:
    Station& m_station;
    QPointer<TitleForm> m_titleForm;
    QPointer<DebugForm> m_debugForm;
    QPointer<MonitorListViewForm> m_monitorForm;
};
