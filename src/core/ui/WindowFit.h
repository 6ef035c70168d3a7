#pragma once

#include <QObject>

class QWidget;

// Keeps the station's windows on the screen they open on. A window whose
// designed or stored size is larger than the screen's free area is made to
// fit it (never below what its contents need) and moved wholly onto it, so
// that no button of it lies beyond the screen's edge.
class WindowFit : public QObject {
public:
    // Watches every window of the application while it lives.
    explicit WindowFit(QObject* parent = nullptr);
    ~WindowFit() override;

    // Fits one window now.
    static void fit(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
