#pragma once

#include "app/PlanViewWiring.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "netlink/NetLink.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSerialPort>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A picture file read here, as the drawing process would hand it back.
inline planpicture::Read drawnHere(const QString& path) {
    planpicture::Read r;
    r.image = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    r.naturalSize = r.image.size();
    return r;
}

// A station whose comms go to `node`, for a whole station (StationWindow).
inline void prepareOnNode(TempStation& ts, PtyNode& node) {
    ASSERT_TRUE(node.isOpen());
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
}

// Rows of the plan-view tables and picture files of a test station.
class PlanData {
public:
    explicit PlanData(TempStation& ts) : m_ts(ts) {}

    QSqlDatabase db() { return m_ts->MainDb(); }
    QString drawings() const { return m_ts.path(QStringLiteral("Planview Drawings")); }

    // A picture file in "Planview Drawings" (PNG, unless the name says otherwise).
    QString writePicture(const QString& name, int w = 60, int h = 40) {
        QDir().mkpath(drawings());
        const QString path = QDir(drawings()).filePath(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }
    QString writeBytes(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(drawings());
        const QString path = QDir(drawings()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    qint64 addView(const QString& label, const QString& wmf, double left, double width, double top,
                   double height, QVariant iconsize = QVariant()) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height, "
                           "iconsize) VALUES (?, 0, ?, ?, ?, ?, ?, ?)"),
            {label, wmf, left, width, top, height, iconsize});
    }
    // A view with its own id, parent and order.
    void addTreeRow(qint64 id, const QString& label, qint64 childOf, QVariant sortOrder,
                    const QString& wmf = QString(), double left = 0, double width = 0, double top = 0,
                    double height = 0, QVariant iconsize = QVariant()) {
        execBound(
            db(),
            QStringLiteral("INSERT INTO TreeView (TreeView_ID, Label, ChildOf, SortOrder, WMFFile, Left, "
                           "Width, Top, Height, iconsize) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, label, childOf, sortOrder, wmf, left, width, top, height, iconsize});
    }
    qint64 addPicture(const QString& wmf) {
        return insertBound(db(), QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES (?)"), {wmf});
    }
    qint64 addIndicator(qint64 picture, int index, double left, double top, QVariant area) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, "
                           "WMFFile_ID) VALUES (?, ?, ?, ?, ?)"),
            {index, left, top, area, picture});
    }
    qint64 addHeader(qint64 picture, int area, qint64 defaultColour) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (?, ?, ?)"),
            {area, picture, defaultColour});
    }
    void addRule(qint64 header, int preset, qint64 colour, const QVariant& icon = QVariant()) {
        insertBound(db(),
                    QStringLiteral("INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour, Icon) "
                                   "VALUES (?, ?, ?, ?)"),
                    {header, preset, colour, icon});
    }
    void nameArea(int area, const QString& name) {
        execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"), {area, name});
    }
    void namePreset(int area, int preset, const QString& name) {
        execBound(db(), QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)"),
                  {area, preset, name});
    }

private:
    TempStation& m_ts;
};

// A station with its services and the plan view wired as the station wires it.
class PlanViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        // The settings file serves every test of this run: no position of an earlier one.
        for (const char* key :
             {"PlanviewTop", "PlanviewLeft", "PlanviewWidth", "PlanviewHeight", "PlanviewtreetoolboxTop",
              "PlanviewtreetoolboxLeft", "PlanviewtreetoolboxWidth", "PlanviewtreetoolboxHeight"})
            ts->userSettings().setText(QLatin1String(key), QString());
        services = std::make_unique<StationServices>(ts.station());
        plan = wirePlanView(ts.station(), *services);
    }
    void TearDown() override {
        plan.reset();
        services.reset();
        ts->timers().stopAll();
    }

    PlanViewForm* form() { return plan->planViewForm(); }
    // Waits until a closed plan window has gone (its deletion is deferred).
    bool planWindowGone() {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !plan->hasPlanViewForm() && !plan->hasTreeToolBox();
        });
    }
    // Waits until the plan window's indicators have been placed.
    bool placed(int timeoutMs = 10000) {
        return waitUntil(
            [&] { return !plan->hasPlanViewForm() || !plan->planViewForm()->placingIndicators(); },
            timeoutMs);
    }
    // Waits until the plan window's indicators have been placed, and its
    // picture and the icons they asked for have been drawn or refused.
    bool drawingsDone(int timeoutMs = 30000) {
        return waitUntil(
            [&] {
                if (!plan->hasPlanViewForm())
                    return true;
                PlanViewForm* f = plan->planViewForm();
                return !f->placingIndicators() && !f->pictureDrawing() && f->iconsDrawing() == 0;
            },
            timeoutMs);
    }
    // Waits until the opening of the shown plan window has ended: its first
    // activation (which fits it to the screen and opens the view tree, whose
    // first load shows its first view), the re-placing that a resize starts
    // once its timer has run, and the drawings and looks all of these asked
    // for. The activation comes from the platform when it will; the resize
    // it makes starts the timer before it ends. What happens after this is
    // the test's own doing.
    bool opened(int timeoutMs = 30000) {
        return waitUntil(
            [&] {
                if (!plan->hasPlanViewForm())
                    return true;
                PlanViewForm* f = plan->planViewForm();
                return f->positionRestored() && !f->ResizeTimer().isActive() && !f->placingIndicators() &&
                       !f->pictureDrawing() && f->iconsDrawing() == 0;
            },
            timeoutMs);
    }
    // Shows a view and waits for its picture.
    void showDrawn(qint64 view) {
        form()->showView(qint32(view));
        ASSERT_TRUE(drawingsDone());
    }
    // Debug lines of the plan view that contain `text`.
    int debugLinesWith(const QString& text) {
        int n = 0;
        for (const QString& line : ts->debugLog().lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    MessageRecorder boxes;
    TempStation ts;
    PlanData data{ts};
    std::unique_ptr<StationServices> services;
    std::unique_ptr<PlanView> plan;
};

// The plan view on a station whose PC node is a pseudo-terminal, with the
// station's timers running and the picture "ground.png" stored.
class PlanOnNodeTest : public PlanViewTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        PlanViewTest::SetUp();
        QSerialPort& port = services->net().Comm1();
        port.setPortName(node.devicePath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        QObject::connect(&port, &QSerialPort::bytesWritten, &node, [this](qint64 n) { m_stationWrote += n; });
        QObject::connect(&node, &PtyNode::chunkReceived, &node,
                         [this](const QByteArray& chunk) { m_nodeRead += chunk.size(); });
        ts->timers().start();
        data.writePicture(QStringLiteral("ground.png"));
        picture = data.addPicture(QStringLiteral("ground.png"));
    }

    // Nothing is left on the line either way: the station has nothing more
    // queued for the node, which has read every byte the station wrote (a
    // head written again before its echo came included), and the station
    // has read and decoded every byte the node wrote (its echoes and reports).
    bool quiet() {
        NetLink& net = services->net();
        QSerialPort& port = net.Comm1();
        return net.outbox().count() == 0 && port.bytesToWrite() == 0 && m_nodeRead == m_stationWrote &&
               node.unreadByStation() == 0 && port.bytesAvailable() == 0 && !net.reception().chunkPending() &&
               net.inbox().isEmpty();
    }
    // Nothing more can change what the window shows: the line is quiet (every
    // report read and decoded) and the window neither places its indicators,
    // nor waits to place them again, nor draws.
    bool idle() {
        if (!quiet())
            return false;
        if (!plan->hasPlanViewForm())
            return true;
        PlanViewForm* f = plan->planViewForm();
        return !f->ResizeTimer().isActive() && !f->placingIndicators() && !f->pictureDrawing() &&
               f->iconsDrawing() == 0;
    }
    // Waits until the line is quiet, then forgets what the node read.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return quiet(); }));
        node.clearReceived();
    }
    // The messages the node read, in order, each once: the outbox writes its
    // head again until it hears the node's echo, which a loaded machine can
    // hold back past the interval, so a message read again back to back is one.
    QList<QByteArray> messages() const {
        QList<QByteArray> out;
        const QByteArray all = node.received();
        for (qsizetype at = 0; at + 8 <= all.size(); at += 8) {
            const QByteArray m = all.mid(at, 8);
            if (out.isEmpty() || out.back() != m)
                out.append(m);
        }
        return out;
    }

    PtyNode node;
    qint64 picture = 0;

private:
    qint64 m_stationWrote = 0;
    qint64 m_nodeRead = 0;
};
