// The tree tool box's work on the plan window: showing the chosen view,
// storing the window's place as that view's and giving it another picture.
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "planview/PictureDrawer.h"
#include "planview/PictureFiles.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewStore.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QFileInfo>
#include <QPointer>
#include <QTreeWidget>

void PlanViewTreeToolBoxForm::TreeView_NodeClick(QTreeWidgetItem* /*node*/) {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    // A picture chosen for the view shown before is no longer wanted.
    forgetDifferentPicture();
    const qint32 id = idOfKey(selected->data(0, KeyRole).toString());
    const QString caption = selected->text(0);
    // The plan window keeps both windows from input while the view's
    // indicators are placed; its name shows once they are. A view chosen
    // meanwhile (a macro's navigation) takes over, name and all.
    PlanViewForm* form = m_owner.planViewForm();
    form->showView(id);
    form->whenPlaced([form, caption] { form->setViewCaption(caption); });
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
    forgetDifferentPicture();
    m_differentPicture =
        m_owner.pictureDrawer().draw(chosen, planpicture::Kind::Picture, PictureDrawer::Turn::Operator, this,
                                     [this, id, chosen](const planpicture::Read& drawn) {
                                         m_differentPicture = 0;
                                         takeDifferentPicture(id, chosen, drawn);
                                     });
}

void PlanViewTreeToolBoxForm::forgetDifferentPicture() {
    m_owner.pictureDrawer().drop(m_differentPicture);
    m_differentPicture = 0;
    // Work on its files still under way is not taken when it ends.
    ++m_differentGeneration;
    m_differentFiles = false;
}

QWidget* PlanViewTreeToolBoxForm::boxOwner() {
    // The answer may come long after the click: its boxes belong to the tree
    // that asked, or to the plan window once the tree is closed.
    if (!isVisible() && m_owner.hasPlanViewForm())
        return m_owner.planViewForm();
    return this;
}

void PlanViewTreeToolBoxForm::takeDifferentPicture(qint32 id, const QString& chosen,
                                                   const planpicture::Read& drawn) {
    const QString bare = QFileInfo(chosen).fileName();
    if (!drawn.ok()) {
        m_owner.station().AddDebug(QStringLiteral("Plan view picture not loaded: ") + chosen +
                                   QStringLiteral(" (") + drawn.error + QLatin1Char(')'));
        // Stuck drawing says nothing of the file: the operator may try it again later.
        showMessage(boxOwner(),
                    drawn.stuck ? QStringLiteral("The file ") + bare +
                                      QStringLiteral(" cannot be shown now: drawing is stuck reading files "
                                                     "that do not answer. Try again later.")
                                : QStringLiteral("The file ") + bare +
                                      QStringLiteral(" cannot be shown as a picture."),
                    QMessageBox::Warning);
        return;
    }
    const quint64 generation = m_differentGeneration;
    m_differentFiles = true;
    auto notCopied = [this, chosen, bare](const QString& why) {
        m_owner.station().AddDebug(QStringLiteral("Plan view picture not copied: ") + chosen +
                                   QStringLiteral(" (") + why + QLatin1Char(')'));
        showMessage(boxOwner(),
                    QStringLiteral("The picture ") + bare +
                        QStringLiteral(" could not be copied to Planview Drawings."),
                    QMessageBox::Warning);
    };
    const QString folder = planpicture::drawingsFolder(m_owner.station().folder().root());
    FileService* files = &m_owner.station().files();
    picturefiles::place(*files, chosen, folder, this, [=, this](const picturefiles::Place& place) {
        if (generation != m_differentGeneration)
            return; // another view or picture since
        if (place.kind == picturefiles::Place::Unreachable) {
            m_differentFiles = false;
            notCopied(place.error);
            return;
        }
        if (place.kind == picturefiles::Place::Different) {
            QPointer<PlanViewTreeToolBoxForm> self(this);
            const bool replace =
                showMessage(boxOwner(),
                            QStringLiteral("Planview Drawings already holds a different picture named ") +
                                bare + QStringLiteral(". Replace it?"),
                            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                            QMessageBox::No) == QMessageBox::Yes;
            if (!self || generation != m_differentGeneration)
                return;
            if (!replace) {
                m_differentFiles = false;
                return;
            }
        }
        if (place.kind == picturefiles::Place::Chosen || place.kind == picturefiles::Place::SameBytes) {
            m_differentFiles = false;
            storeDifferentPicture(id, place.target, bare, drawn);
            return;
        }
        picturefiles::copy(*files, chosen, place.target, this, [=, this](const QString& why) {
            if (generation != m_differentGeneration)
                return;
            m_differentFiles = false;
            if (!why.isEmpty())
                notCopied(why);
            else
                storeDifferentPicture(id, place.target, bare, drawn);
        });
    });
}

void PlanViewTreeToolBoxForm::storeDifferentPicture(qint32 id, const QString& target, const QString& bare,
                                                    const planpicture::Read& drawn) {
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
        showMessage(boxOwner(), QStringLiteral("The view's picture could not be stored: ") + error,
                    QMessageBox::Warning);
}
