#pragma once

class QString;

// What core asks of its windows, which live in the layer above (core/ui, which
// attaches them to the station): the title window that follows the start. A
// station without them (a tool, a benchmark) starts without showing anything.
class WindowsSeam {
public:
    virtual ~WindowsSeam() = default;

    // Shows the title window, made on first use, and lets it paint.
    virtual void showTitle() = 0;
    virtual bool hasTitle() const = 0;
    // The step in progress, on the title window while it is up.
    virtual void setTitleProgress(const QString& text) = 0;
    virtual void repaintTitle() = 0;
    // The title window's bar for a long step, as Monitor::ReplayProgress.
    virtual void setTitleBar(int percent) = 0;
    // Closes the title window for good (the start is over or ended).
    virtual void releaseTitle() = 0;
};
