#pragma once

#include "PlanFixture.h"

#include "core/ConfigFormSettings.h"
#include "core/Packet.h"
#include "planview/FloatingPresetComboForm.h"
#include "support/PtyNode.h"

#include <QGraphicsView>
#include <QMouseEvent>
#include <QPointer>
#include <QSerialPort>
#include <QWindow>

// A shown plan view on a station whose PC node is a pseudo-terminal, with one
// picture whose indicators open their areas' floating panels.
class PanelTest : public PlanOnNodeTest {
protected:
    void SetUp() override {
        PlanOnNodeTest::SetUp();
        if (HasFatalFailure())
            return;
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    }

    // An indicator whose area has a rule for preset 1 on the picture.
    qint64 ruledIndicator(int index, QVariant area, double left = 0.2, double top = 0.2) {
        const qint64 id = data.addIndicator(picture, index, left, top, area);
        if (!area.isNull())
            data.addRule(data.addHeader(picture, area.toInt(), 0x00FF00), 1, 0xFF0000);
        return id;
    }
    void addChannel(qint64 indicator, int channel, bool switching = false) {
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO PlanIndicatorChannels (PlanIndicator_ID, Channel, Switching) "
                                 "VALUES (?, ?, ?)"),
                  {indicator, channel, switching ? 1 : 0});
    }
    void nameChannel(int area, int channel, const QString& name) {
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
                  {area, channel, name});
    }

    // Shows the view and waits until the plan window is the active window.
    PlanViewForm* showPlan() {
        QString why;
        EXPECT_TRUE(plan->PlanViewNavigate(qint32(view), &why)) << why.toStdString();
        PlanViewForm* f = form();
        f->activateWindow();
        EXPECT_TRUE(waitUntil([f] { return f->isActiveWindow(); }));
        return f;
    }
    // The panel of an indicator, opened as its "Presets" opens it, once it is active.
    FloatingPresetComboForm* openPanel(int index) {
        PlanViewForm* f = plan->hasPlanViewForm() ? form() : showPlan();
        f->SelectedIndicator = qint16(index);
        f->PresetsIcon_Click();
        if (!plan->hasFloatingPanel())
            return nullptr;
        QPointer<FloatingPresetComboForm> p = plan->floatingPanel();
        EXPECT_TRUE(waitUntil([p] { return p && p->isVisible() && p->isActiveWindow(); }));
        return p;
    }
    bool panelGone() {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !plan->hasFloatingPanel();
        });
    }

    // The messages a device would see, built here byte by byte.
    static QByteArray level(int area, int channel, int byte) {
        return packet::make(0x1C, quint8(area), quint8(channel - 1), 0x71, quint8(byte), 0, 0xFF);
    }
    static QByteArray askPreset(int area) { return packet::make(0x1C, quint8(area), 0, 0x63, 0, 0, 0xFF); }
    static QByteArray askLevel(int area, int channel) {
        return packet::make(0x1C, quint8(area), quint8(channel - 1), 0x61, 0, 0, 0xFF);
    }
    // Index of the n-th occurrence (from 1) of a message in what the node read; -1 when none.
    qsizetype nth(const QByteArray& message, int n = 1) const {
        qsizetype at = -1;
        for (int i = 0; i < n; ++i) {
            at = node.received().indexOf(message, at + 1);
            if (at < 0)
                return -1;
        }
        return at;
    }

    static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    static void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint at = w->rect().center();
        mouse(w, QEvent::MouseButtonPress, at, button);
        mouse(w, QEvent::MouseButtonRelease, at, button);
    }

    qint64 view = 0;
};
