// The tree tool box's work on the plan window: showing the chosen view,
// storing the window's place as that view's and giving it another picture.
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewStore.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTreeWidget>

namespace {

bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

// Copies `from` over `to` through a file beside it that takes the old
// one's place only once it is whole: a copy that fails half way (a full disk,
// a source gone) leaves the drawing that other views may show as it was.
bool copyWhole(const QString& from, const QString& to, QString* why) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *why = target.errorString();
        return false;
    }
    qint64 copied = 0;
    for (;;) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            if (source.error() == QFileDevice::NoError && source.atEnd())
                break;
            *why = source.errorString();
            target.cancelWriting();
            return false;
        }
        copied += chunk.size();
        // Read within this bound a moment ago; grown since, it is not that picture.
        if (copied > planpicture::kMaxPictureFileBytes) {
            *why = QStringLiteral("larger than a plan picture may be");
            target.cancelWriting();
            return false;
        }
        if (target.write(chunk) != chunk.size()) {
            *why = target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    if (!target.commit()) {
        *why = target.errorString();
        return false;
    }
    return true;
}

} // namespace

void PlanViewTreeToolBoxForm::TreeView_NodeClick(QTreeWidgetItem* /*node*/) {
    // The load lets events run; a click meanwhile must not start a second one.
    if (m_loading)
        return;
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    // A picture chosen for the view shown before is no longer wanted.
    if (m_differentPicture != 0) {
        m_owner.pictureDrawer().drop(m_differentPicture);
        m_differentPicture = 0;
    }
    const qint32 id = idOfKey(selected->data(0, KeyRole).toString());
    const QString caption = selected->text(0);
    QPointer<PlanViewTreeToolBoxForm> self(this);
    QPointer<PlanViewForm> form(m_owner.planViewForm());
    m_loading = true;
    setEnabled(false);
    form->setEnabled(false);
    setCursor(Qt::WaitCursor);
    form->showView(id);
    if (form) {
        form->setEnabled(true);
        form->setViewCaption(caption);
    }
    if (!self)
        return;
    unsetCursor();
    setEnabled(true);
    m_loading = false;
}

bool PlanViewTreeToolBoxForm::showViewNode(qint32 TreeView_ID) {
    QTreeWidgetItem* n = node(keyOf(TreeView_ID));
    if (!n)
        return false;
    m_tree->setCurrentItem(n);
    TreeView_NodeClick(n);
    return true;
}

void PlanViewTreeToolBoxForm::SaveView_Click() {
    if (!m_tree->currentItem() || !m_owner.hasPlanViewForm())
        return;
    PlanViewForm* form = m_owner.planViewForm();
    const QSizeF portal = form->portalSize();
    if (portal.width() <= 0 || portal.height() <= 0)
        return;
    const QRectF r = form->CADImage()->rect();
    QString error;
    PlanViewStore(m_owner.station().mainDbConnectionName())
        .saveViewPlace(selectedId(), r.left() / portal.width(), r.width() / portal.width(),
                       r.top() / portal.height(), r.height() / portal.height(), form->checkedIndicatorSize(),
                       &error);
    if (!error.isEmpty())
        showMessage(this, QStringLiteral("The view could not be saved: ") + error, QMessageBox::Warning);
}

void PlanViewTreeToolBoxForm::LoadDifferentPicture_Click() {
    if (!m_tree->currentItem())
        return;
    const qint32 id = selectedId();
    const QString chosen = choosePictureFile ? choosePictureFile(this) : QString();
    if (chosen.isEmpty())
        return;
    // Drawn before anything is copied or stored: a file that is no picture,
    // or one that would cost more than a plan picture may, changes nothing.
    m_owner.pictureDrawer().drop(m_differentPicture);
    m_differentPicture =
        m_owner.pictureDrawer().draw(chosen, planpicture::Kind::Picture, PictureDrawer::Turn::Operator, this,
                                     [this, id, chosen](const planpicture::Read& drawn) {
                                         m_differentPicture = 0;
                                         takeDifferentPicture(id, chosen, drawn);
                                     });
}

void PlanViewTreeToolBoxForm::takeDifferentPicture(qint32 id, const QString& chosen,
                                                   const planpicture::Read& drawn) {
    const QString bare = QFileInfo(chosen).fileName();
    if (!drawn.ok()) {
        m_owner.station().AddDebug(QStringLiteral("Plan view picture not loaded: ") + chosen +
                                   QStringLiteral(" (") + drawn.error + QLatin1Char(')'));
        showMessage(QStringLiteral("The file ") + bare + QStringLiteral(" cannot be shown as a picture."),
                    QMessageBox::Warning);
        return;
    }
    const QString folder = planpicture::drawingsFolder(m_owner.station().folder().root());
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(bare);
    const bool sameFile = QFileInfo(chosen).canonicalFilePath() == QFileInfo(target).canonicalFilePath();
    if (!sameFile) {
        if (QFileInfo::exists(target) && !sameBytes(chosen, target)) {
            if (showMessage(QStringLiteral("Planview Drawings already holds a different picture named ") +
                                bare + QStringLiteral(". Replace it?"),
                            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                            QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        if (!sameBytes(chosen, target)) {
            QString why;
            if (!copyWhole(chosen, target, &why)) {
                m_owner.station().AddDebug(QStringLiteral("Plan view picture not copied: ") + chosen +
                                           QStringLiteral(" (") + why + QLatin1Char(')'));
                showMessage(QStringLiteral("The picture ") + bare +
                                QStringLiteral(" could not be copied to Planview Drawings."),
                            QMessageBox::Warning);
                return;
            }
        }
    }
    if (!m_owner.hasPlanViewForm())
        return;
    PlanViewForm* form = m_owner.planViewForm();
    if (!form->showPicture(target, bare, drawn))
        return;
    CadImageItem* cad = form->CADImage();
    const QSizeF natural = cad->picture().naturalSize();
    cad->setRect(QRectF(cad->rect().topLeft(),
                        QSizeF(plangeom::toTwips(natural.width()), plangeom::toTwips(natural.height()))));
    form->ZoomtoExtentsMenuItem_Click();
    const QSizeF portal = form->portalSize();
    if (portal.width() <= 0 || portal.height() <= 0)
        return;
    const QRectF r = cad->rect();
    QString error;
    PlanViewStore(m_owner.station().mainDbConnectionName())
        .saveViewPicture(id, bare, r.left() / portal.width(), r.width() / portal.width(),
                         r.top() / portal.height(), r.height() / portal.height(), &error);
    if (!error.isEmpty())
        showMessage(QStringLiteral("The view's picture could not be stored: ") + error, QMessageBox::Warning);
}
