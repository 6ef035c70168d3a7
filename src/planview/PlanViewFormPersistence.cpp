// The plan window's stored state: the saved views and their pictures, the
// indicators' places on a picture, its colour rules and the window's place.
#include "core/Station.h"
#include "core/ui/WindowPlacement.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

namespace {

// Whether a slice that has taken `taken` items has had its share of the
// loop: a small placing is done at once, a large one yields at its bounds.
bool sliceSpent(bool large, int taken, const QElapsedTimer& slice) {
    return taken >= PlanViewForm::kPlaceSliceCount || (large && taken >= PlanViewForm::kPlaceSliceLeast &&
                                                       slice.elapsed() >= PlanViewForm::kPlaceSliceMs);
}

} // namespace

void PlanViewForm::GetIndicators() {
    startPlacing(false);
}

void PlanViewForm::whenPlaced(std::function<void()> then) {
    if (m_placing)
        m_placing->then.push_back(std::move(then));
    else
        then();
}

void PlanViewForm::startPlacing(bool view) {
    Placing placing;
    if (m_placing) {
        // Begun again: the rows are read afresh and placed over the picture
        // where it stands now, and what waited for the placing under way
        // waits for this one.
        placing.view = m_placing->view;
        placing.then = std::move(m_placing->then);
        dropPlacing();
    }
    placing.view = placing.view || view;
    // This placing puts the indicators over the picture where it stands now:
    // a resize's wait for them to follow it is over. Left running, it would
    // place the same view at the same size once more (after the opening's
    // fit to the screen, every opening).
    m_resizeTimer.stop();
    // The window and its view tree take no input until the last indicator
    // is placed, and the view is painted once, when it is whole.
    if (m_owner.hasTreeToolBox()) {
        PlanViewTreeToolBoxForm* toolBox = m_owner.treeToolBox();
        toolBox->setEnabled(false);
        if (placing.view)
            toolBox->setCursor(Qt::WaitCursor);
    }
    setEnabled(false);
    // Each slice would otherwise paint every indicator placed so far again.
    m_portalFrame->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
    m_cad->setVisible(false);
    // The placing keeps the picture, its rows and its place it began with.
    placing.generation = m_pictureGeneration;
    placing.picture = m_cad->rect();
    if (!PicturePath.isEmpty()) {
        QString error;
        placing.rows = m_store.indicatorsOf(m_pictureKey, &error);
        if (!error.isEmpty())
            addDebug(QStringLiteral("GetIndicators: ") + error);
    }
    placing.large = placing.rows.size() > kPlaceSliceCount || qsizetype(m_removed.size()) > kPlaceSliceCount;
    m_placing = std::move(placing);
    // The first slice at once: a view of a few indicators is placed whole
    // before the call returns.
    placeSlice();
}

void PlanViewForm::PlaceIndicatorsTimer_Timer() {
    placeSlice();
}

void PlanViewForm::placeSlice() {
    if (!m_placing)
        return;
    if (m_placing->generation != m_pictureGeneration) {
        // Another picture is shown since the placing began: its rows are not this one's.
        startPlacing(false);
        return;
    }
    Placing& p = *m_placing;
    QElapsedTimer slice;
    slice.start();
    using Stage = Placing::Stage;
    do {
        switch (p.stage) {
        case Stage::Remove:
            if (!removeSlice(slice))
                break;
            p.stage = Stage::Rules;
            continue;
        case Stage::Rules:
            // Read again for every placing: the indicators' areas may have
            // changed (a paste, the setup's area).
            refreshRules();
            p.stage = Stage::Rows;
            continue;
        case Stage::Rows:
            if (!rowsSlice(slice))
                break;
            p.stage = Stage::Areas;
            // All placed: the picture shows again, behind them.
            m_cad->setZValue(backZ());
            m_cad->setVisible(true);
            m_areastoCheck->clear();
            if (!PicturePath.isEmpty())
                p.areas = m_store.areasOf(m_pictureKey);
            for (int area : std::as_const(p.areas))
                m_areastoCheck->addItem(QString::number(area));
            continue;
        case Stage::Areas:
            if (!areasSlice(slice))
                break;
            p.stage = Stage::End;
            continue;
        case Stage::End:
            if (m_activatedWhilePlacing) {
                p.stage = Stage::Areas; // an activation since the areas were brought up to date
                continue;
            }
            endPlacing();
            return;
        }
        break; // the stage has more to do
    } while (!p.large);
    // A large placing takes a slice for each stage's step.
    m_placeIndicatorsTimer.start();
}

bool PlanViewForm::removeSlice(const QElapsedTimer& slice) {
    const bool large = m_placing->large;
    int taken = 0;
    while (!m_removed.empty()) {
        if (sliceSpent(large, taken, slice))
            return false;
        // The last made first: the scene lets go of its newest items soonest.
        const Element e = m_removed.back();
        m_removed.pop_back();
        delete e.shape;
        delete e.image;
        ++taken;
    }
    return true;
}

bool PlanViewForm::rowsSlice(const QElapsedTimer& slice) {
    Placing& p = *m_placing;
    int taken = 0;
    while (p.next < p.rows.size()) {
        if (sliceSpent(p.large, taken, slice))
            return false;
        const PlanViewStore::IndicatorRow& row = p.rows[p.next++];
        ++taken;
        if (row.index < 1)
            continue; // element 0 is the template, never an indicator
        Element* e = ensureElement(row.index);
        e->image->setVisible(false);
        e->image->setPos(plangeom::indicatorPosition(p.picture, row.left, row.top));
        e->image->setZValue(frontZ());
        e->image->setTip(QStringLiteral("Indicator ") + QString::number(row.index));
        e->image->setVisible(true);
        e->shape->setVisible(false);
        e->shape->setPos(e->image->pos());
        e->shape->setZValue(frontZ());
        e->shape->setVisible(true);
    }
    return true;
}

bool PlanViewForm::areasSlice(const QElapsedTimer& slice) {
    Placing& p = *m_placing;
    if (m_activatedWhilePlacing) {
        // An activation meanwhile: it may come back from a window that
        // changed the rules, and asks again for every area still unknown;
        // a view's load asks for its own areas as it does.
        m_activatedWhilePlacing = false;
        if (p.rulesAgain) {
            p.rulesAgain = false;
            refreshRules();
            if (p.large)
                return false;
        }
        if (!p.view) {
            p.once = false;
            p.nextArea = 0;
        }
    }
    // Placing the same picture again (a resize, a zoom, the same view once
    // more) asks only for areas it has not asked for yet. Each recolouring
    // reads its names: a large picture's areas take their slices too.
    int taken = 0;
    while (p.nextArea < p.areas.size()) {
        if (p.large && taken > 0 && (taken >= kPlaceSliceCount || slice.elapsed() >= kPlaceSliceMs))
            return false;
        const int area = p.areas.at(p.nextArea++);
        if (askOrRecolourArea(area, p.once))
            m_askedByPlacing.insert(area);
        ++taken;
    }
    return true;
}

void PlanViewForm::endPlacing() {
    std::vector<std::function<void()>> then = std::move(m_placing->then);
    m_placing.reset();
    m_activatedWhilePlacing = false;
    m_portalFrame->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    m_portalFrame->viewport()->update();
    setEnabled(true);
    if (m_owner.hasTreeToolBox()) {
        PlanViewTreeToolBoxForm* toolBox = m_owner.treeToolBox();
        toolBox->unsetCursor();
        toolBox->setEnabled(true);
    }
    for (std::function<void()>& f : then)
        f();
}

void PlanViewForm::dropPlacing() {
    m_placeIndicatorsTimer.stop();
    m_placing.reset();
}

void PlanViewForm::refreshRules() {
    if (PicturePath.isEmpty()) {
        m_looks.clear();
        return;
    }
    QString error;
    m_looks.setRules(m_store.rulesOf(m_pictureKey, &error));
    if (!error.isEmpty())
        addDebug(QStringLiteral("Plan view colour rules: ") + error);
}

void PlanViewForm::drawPicture(const QString& path) {
    m_loadingLabel->show();
    showRefusal(QString());
    m_pictureAgain = false;
    m_pictureStuck = false;
    const quint64 generation = m_pictureGeneration;
    m_pictureTicket =
        m_owner.pictureDrawer().draw(path, planpicture::Kind::Picture, PictureDrawer::Turn::ShownView, this,
                                     [this, path, generation](const planpicture::Read& drawn) {
                                         m_pictureTicket = 0;
                                         if (m_pictureGeneration != generation)
                                             return; // another picture is shown by now
                                         m_loadingLabel->hide();
                                         m_cad->picture().set(drawn);
                                         m_cad->update();
                                         if (drawn.ok())
                                             return;
                                         m_pictureAgain = drawn.passing;
                                         m_pictureStuck = drawn.stuck;
                                         pictureNotLoaded(path, drawn.error);
                                     });
}

void PlanViewForm::drawingUnstuck() {
    if (m_pictureStuck && m_pictureTicket == 0 && !PicturePath.isEmpty())
        drawPicture(PicturePath);
}

void PlanViewForm::pictureNotLoaded(const QString& path, const QString& why) {
    // The name only: the path is the drawings folder's, or one inside the data folder.
    showRefusal(why, path.section(QLatin1Char('/'), -1));
    addDebug(QStringLiteral("Plan view picture not loaded: ") + path + QStringLiteral(" (") + why +
             QLatin1Char(')'));
}

void PlanViewForm::showRefusal(const QString& why, const QString& name) {
    // One line, whatever the reason holds.
    m_refusal = why.simplified();
    m_refusedName = name.simplified();
    fitRefusal();
}

void PlanViewForm::fitRefusal() {
    if (m_refusal.isEmpty()) {
        m_refusedLabel->hide();
        m_refusedLabel->clear();
        return;
    }
    // One line within the picture frame: the reason, then the file's name;
    // cut to fit, the name keeps what the reason leaves, and at least a third.
    const QFontMetrics metrics = m_refusedLabel->fontMetrics();
    const int room = std::max(0, m_containingFrame->width() - 2 * m_refusedLabel->x());
    const QString reason = QStringLiteral("Picture not shown: ") + m_refusal;
    QString line = m_refusedName.isEmpty() ? reason : reason + QStringLiteral(": ") + m_refusedName;
    if (metrics.horizontalAdvance(line) > room) {
        if (m_refusedName.isEmpty()) {
            line = metrics.elidedText(reason, Qt::ElideRight, room);
        } else {
            const int nameRoom =
                std::max(room - metrics.horizontalAdvance(reason + QStringLiteral(": ")), room / 3);
            const QString name = metrics.elidedText(m_refusedName, Qt::ElideMiddle, nameRoom);
            const QString tail = QStringLiteral(": ") + name;
            line = metrics.elidedText(reason, Qt::ElideRight,
                                      std::max(0, room - metrics.horizontalAdvance(tail))) +
                   tail;
        }
    }
    m_refusedLabel->setText(line);
    m_refusedLabel->adjustSize();
    m_refusedLabel->raise();
    m_refusedLabel->show();
}

void PlanViewForm::dropDrawings() {
    if (m_pictureTicket != 0) {
        m_owner.pictureDrawer().drop(m_pictureTicket);
        m_pictureTicket = 0;
    }
    m_icons->dropPending();
    m_loadingLabel->hide();
}

int PlanViewForm::iconsDrawing() const {
    return m_icons->drawing();
}

void PlanViewForm::iconsPastBudget(int count) {
    // Said once for each view shown: a view whose icons come one at a time
    // would say it for each.
    if (m_pastBudgetSaid)
        return;
    m_pastBudgetSaid = true;
    addDebug(
        QStringLiteral("Plan view icons not kept, their colour is shown: %1 icons; the icons shown at once "
                       "need more than the %2 MB kept for icons")
            .arg(count)
            .arg(planpicture::kIconMemoryMB));
}

bool PlanViewForm::showPicture(const QString& path, const QString& key, const planpicture::Read& read) {
    dropDrawings();
    m_pictureAgain = read.passing;
    m_pictureStuck = read.stuck;
    m_cad->picture().set(read);
    if (read.ok())
        showRefusal(QString());
    else
        pictureNotLoaded(path, read.error);
    m_cad->update();
    PicturePath = path;
    m_pictureKey = key;
    ++m_pictureGeneration;
    forgetAreas();
    refreshRules();
    return read.ok();
}

void PlanViewForm::showView(qint32 TreeView_ID) {
    // The view shown before is no longer wanted: its indicators are not
    // placed further, nor is its size or name put in when they would be.
    dropPlacing();
    m_pastBudgetSaid = false;
    IndicatorClipboard = QString();
    for (QAction* a : m_sizeItems)
        a->setChecked(false);
    m_cad->setVisible(false);
    int iconsize = 0;
    QString error;
    const std::optional<PlanViewStore::ViewRow> row = m_store.view(TreeView_ID, &error);
    if (!error.isEmpty())
        addDebug(QStringLiteral("Plan view: view ") + QString::number(TreeView_ID) + QStringLiteral(": ") +
                 error);
    if (row && row->width.value_or(0) > 0 && row->height.value_or(0) > 0) {
        const QString dataFolder = m_owner.station().folder().root();
        QString why;
        const std::optional<QString> resolved = planpicture::resolve(dataFolder, row->wmfFile, &why);
        const QString path =
            resolved ? *resolved : QDir(planpicture::drawingsFolder(dataFolder)).filePath(row->wmfFile);
        if (PicturePath != path || m_pictureKey != row->wmfFile) {
            m_containingFrame->setTitle(QStringLiteral("Loading: ") + row->wmfFile);
            m_loadingLabel->show();
            removeIndicators();
            forgetAreas();
            // The view is shown at once; its picture is put in when it has been drawn.
            dropDrawings();
            m_cad->clearPicture();
            m_pictureAgain = false;
            m_pictureStuck = false;
            PicturePath = path;
            m_pictureKey = row->wmfFile;
            ++m_pictureGeneration;
            forgetAreas();
            // Its rules are read as its indicators are placed.
            m_looks.clear();
            if (resolved) {
                drawPicture(path);
            } else {
                showRefusal(why);
                addDebug(QStringLiteral("Plan view picture not shown: ") + why);
            }
        } else if (m_pictureAgain && !pictureDrawing()) {
            // Its file was not at fault: showing its view again tries it again.
            drawPicture(path);
        }
        m_cad->setRect(plangeom::fromFractions(row->left.value_or(0), *row->width, row->top.value_or(0),
                                               *row->height, m_portal));
        iconsize = row->iconsize.value_or(0);
    }
    m_shownViewId = TreeView_ID;
    startPlacing(true);
    // The size applies to the indicators placed, and the name says the view is whole.
    const std::optional<QString> label = row ? std::optional<QString>(row->label) : std::nullopt;
    whenPlaced([this, iconsize, label] {
        IndicatorSizeMenuItem_Click(iconsize);
        m_loadingLabel->setVisible(pictureDrawing());
        m_cad->setVisible(true);
        if (label)
            m_containingFrame->setTitle(*label);
    });
}

bool PlanViewForm::SaveIndicatorPosition(int n) {
    auto it = m_elements.find(n);
    if (n < 1 || it == m_elements.end())
        return false;
    Element& e = it->second;
    e.shape->setVisible(false);
    e.image->setVisible(false);
    const QRectF picture = m_cad->rect();
    e.shape->setPos(e.image->pos());
    e.shape->setZValue(frontZ());
    bool stored = false;
    if (PicturePath.isEmpty() || picture.width() <= 0 || picture.height() <= 0) {
        addDebug(QStringLiteral("SaveIndicatorPosition: indicator ") + QString::number(n) +
                 QStringLiteral(" not stored: no picture is shown"));
    } else {
        QString error;
        stored = m_store.saveIndicatorPosition(
            m_pictureKey, n, (e.image->pos().x() - picture.left()) / picture.width(),
            (e.image->pos().y() - picture.top()) / picture.height(), &error);
        if (!stored)
            addDebug(QStringLiteral("SaveIndicatorPosition: indicator ") + QString::number(n) +
                     QStringLiteral(" not stored: ") + error);
    }
    m_cad->setVisible(true);
    e.shape->setVisible(true);
    e.image->setVisible(true);
    return stored;
}

namespace {

// Its own area in twips, as the plan window has always kept it.
WindowPlacement placement() {
    return WindowPlacement({QStringLiteral("Planview"), WindowPlacement::Unit::Twips, true, false});
}

} // namespace

void PlanViewForm::saveWindowPlace() {
    placement().save(m_owner.station().userSettings(), *this);
}

QRect PlanViewForm::savedWindowPlace() const {
    return WindowPlacement::withSaved(placement().read(m_owner.station().userSettings()), geometry());
}
