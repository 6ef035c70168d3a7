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
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>

void PlanViewForm::GetIndicators() {
    if (m_inGetIndicators) {
        m_getIndicatorsAgain = true;
        return;
    }
    QPointer<PlanViewForm> self(this);
    m_inGetIndicators = true;
    do {
        m_getIndicatorsAgain = false;
        QPointer<QWidget> toolBox = m_owner.hasTreeToolBox() ? m_owner.treeToolBox() : nullptr;
        // A view load around this call keeps both windows disabled until it ends.
        const bool toolBoxWasEnabled = toolBox && toolBox->isEnabled();
        const bool wasEnabled = isEnabled();
        if (toolBox)
            toolBox->setEnabled(false);
        setEnabled(false);
        m_cad->setVisible(false);
        refreshRules();
        const quint64 generation = m_pictureGeneration;
        if (!PicturePath.isEmpty()) {
            QString error;
            const QList<PlanViewStore::IndicatorRow> rows = m_store.indicatorsOf(m_pictureKey, &error);
            if (!error.isEmpty())
                addDebug(QStringLiteral("GetIndicators: ") + error);
            const QRectF picture = m_cad->rect();
            for (const PlanViewStore::IndicatorRow& row : rows) {
                if (row.index < 1)
                    continue; // element 0 is the template, never an indicator
                Element* e = ensureElement(row.index);
                e->image->setVisible(false);
                e->image->setPos(plangeom::indicatorPosition(picture, row.left, row.top));
                e->image->setZValue(frontZ());
                e->image->setTip(QStringLiteral("Indicator ") + QString::number(row.index));
                e->image->setVisible(true);
                e->shape->setVisible(false);
                e->shape->setPos(e->image->pos());
                e->shape->setZValue(frontZ());
                e->shape->setVisible(true);
                // Preset reports go on arriving while a large picture is
                // placed. The turn may carry out what was closed meanwhile:
                // this window (checked here), the view tree (held by a
                // guard), and whatever called this (each caller checks its
                // own guard when this returns).
                QCoreApplication::processEvents();
                if (!self)
                    return;
                if (m_pictureGeneration != generation) {
                    // Another picture was loaded meanwhile: these rows are not its own.
                    m_getIndicatorsAgain = true;
                    break;
                }
            }
        }
        m_cad->setZValue(backZ());
        m_cad->setVisible(true);
        m_areastoCheck->clear();
        if (!PicturePath.isEmpty()) {
            for (int area : m_store.areasOf(m_pictureKey))
                m_areastoCheck->addItem(QString::number(area));
        }
        // Placing the same picture again (a resize, a zoom, the same view once
        // more) asks only for areas it has not asked for yet.
        const bool activated = m_activatedWhilePlacing && !m_loadingView;
        m_activatedWhilePlacing = false;
        askOrRecolourAreas(!activated);
        if (!self)
            return;
        setEnabled(wasEnabled);
        if (toolBox)
            toolBox->setEnabled(toolBoxWasEnabled);
    } while (m_getIndicatorsAgain);
    m_inGetIndicators = false;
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
    QPointer<PlanViewForm> self(this);
    // Held for the whole load, which lets the event loop run; a load inside
    // it (a navigation meanwhile) keeps it until the outer one ends.
    const bool outerLoad = !m_loadingView;
    m_loadingView = true;
    struct EndLoad {
        QPointer<PlanViewForm> form;
        bool outer;
        ~EndLoad() {
            if (form && outer)
                form->m_loadingView = false;
        }
    } endLoad{self, outerLoad};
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
            refreshRules();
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
    GetIndicators();
    if (!self)
        return;
    IndicatorSizeMenuItem_Click(iconsize);
    m_loadingLabel->setVisible(pictureDrawing());
    m_cad->setVisible(true);
    if (row)
        m_containingFrame->setTitle(row->label);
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
