#include "planview/PlanViewForm.h"

#include "core/Station.h"
#include "core/ui/WindowPlacement.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QCloseEvent>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRubberBand>
#include <utility>

namespace {

const QString kTemplateTip =
    QStringLiteral("Hi, I'm a status indicator, drag and place me somewhere. You can right "
                   "mouse click me to configure me.");

int pixels(double twips) {
    return plangeom::toPixels(twips);
}

} // namespace

PlanViewForm::PlanViewForm(PlanView& owner, QWidget* parent)
    : QMainWindow(parent), m_owner(owner), m_store(owner.station().mainDbConnectionName()),
      m_icons(std::make_unique<PlanIcons>(owner.pictureDrawer(), this)) {
    setObjectName(QStringLiteral("PlanViewForm"));
    setWindowTitle(QStringLiteral("Plan View"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* surface = new QWidget(this);
    surface->setObjectName(QStringLiteral("PlanViewSurface"));
    surface->installEventFilter(this);
    setCentralWidget(surface);

    m_containingFrame = new QGroupBox(QStringLiteral("CAD Image"), surface);
    m_containingFrame->setObjectName(QStringLiteral("ContainingFrame"));
    m_containingFrame->move(8, 4);

    m_scene = new PlanScene(this);
    m_portalFrame = new QGraphicsView(m_scene, m_containingFrame);
    m_portalFrame->setObjectName(QStringLiteral("PortalFrame"));
    m_portalFrame->setFrameShape(QFrame::NoFrame);
    m_portalFrame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_portalFrame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_portalFrame->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_portalFrame->setTransform(
        QTransform::fromScale(1 / plangeom::kTwipsPerPixel, 1 / plangeom::kTwipsPerPixel));
    m_portalFrame->setBackgroundBrush(Qt::white);
    m_portalFrame->move(10, 20);
    m_portalFrame->viewport()->installEventFilter(this);

    m_cad = new CadImageItem();
    m_scene->addItem(m_cad);
    m_cad->setZValue(backZ());
    m_dim = new DimItem();
    m_dim->setVisible(false);
    m_scene->addItem(m_dim);
    m_dim->setZValue(backZ());

    // Element 0: the templates every new indicator is made from.
    Element& t = m_elements[0];
    t.image = new IndicatorImageItem();
    t.image->setSize(QSizeF(kTemplateSize, kTemplateSize));
    t.image->setPos(120, 120);
    t.image->setVisible(false);
    t.shape = new IndicatorShapeItem();
    t.shape->setSize(QSizeF(kTemplateSize, kTemplateSize));
    t.shape->setVisible(false);
    m_scene->addItem(t.image);
    m_scene->addItem(t.shape);

    connect(m_icons.get(), &PlanIcons::arrived, this, &PlanViewForm::iconArrived);
    connect(m_icons.get(), &PlanIcons::refused, this, &PlanViewForm::iconRefused);
    connect(m_icons.get(), &PlanIcons::pastBudget, this, &PlanViewForm::iconsPastBudget);
    connect(&owner.pictureDrawer(), &PictureDrawer::unstuck, this, &PlanViewForm::drawingUnstuck);
    m_areastoCheck = new QListWidget(surface);
    m_areastoCheck->setObjectName(QStringLiteral("AreastoCheckListbox"));
    m_areastoCheck->hide();
    m_selectedTextbox = new QLineEdit(surface);
    m_selectedTextbox->setObjectName(QStringLiteral("IndicatorSelectedTextbox"));
    m_loadingLabel = new QLabel(QStringLiteral("Loading..."), m_containingFrame);
    m_loadingLabel->setObjectName(QStringLiteral("LoadingLabel"));
    m_loadingLabel->move(20, 40);
    m_loadingLabel->hide();
    // In the same place: the line that says why a picture is not shown. The
    // indicators below it take the mouse as ever.
    m_refusedLabel = new QLabel(m_containingFrame);
    m_refusedLabel->setObjectName(QStringLiteral("RefusedPictureLabel"));
    m_refusedLabel->setTextFormat(Qt::PlainText);
    m_refusedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_refusedLabel->move(m_loadingLabel->pos());
    m_refusedLabel->hide();
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, m_portalFrame->viewport());

    m_resizeTimer.setObjectName(QStringLiteral("ResizeTimer"));
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &PlanViewForm::ResizeTimer_Timer);
    m_flashnewIconTimer.setObjectName(QStringLiteral("FlashnewIconTimer"));
    m_flashnewIconTimer.setInterval(250);
    connect(&m_flashnewIconTimer, &QTimer::timeout, this, &PlanViewForm::FlashnewIconTimer_Timer);
    // The window's own: it ends with the window, and no slice runs for a window gone.
    m_placeIndicatorsTimer.setObjectName(QStringLiteral("PlaceIndicatorsTimer"));
    m_placeIndicatorsTimer.setSingleShot(true);
    m_placeIndicatorsTimer.setInterval(0);
    connect(&m_placeIndicatorsTimer, &QTimer::timeout, this, &PlanViewForm::PlaceIndicatorsTimer_Timer);
    m_selectedTextbox->installEventFilter(this);

    buildMenus();
    setMinimumSize(pixels(plangeom::kMinWindowWidth), pixels(plangeom::kMinWindowHeight));
    resize(pixels(12000), pixels(9000));
    Form_Load();
}

PlanViewForm::~PlanViewForm() = default;

void PlanViewForm::Form_Load() {
    m_positionRestored = false;
    m_elements[0].image->setTip(kTemplateTip);
    PicturePath.clear();
    // Wholly left of the window, so that no part of it covers the picture frame's caption.
    m_selectedTextbox->setGeometry(pixels(-1500), m_selectedTextbox->y(), pixels(1500),
                                   m_selectedTextbox->height());
    m_selectedTextbox->lower();
    m_selectedTextbox->setText(QStringLiteral("0"));
    m_addNewIndicator->setEnabled(m_owner.station().config().LockPlanview != 1);
    Form_Resize();
    GetIndicators();
    m_dim->setRect(QRectF(-10, -10, m_portal.width() + 50, m_portal.height() + 50));
}

void PlanViewForm::addDebug(const QString& line) {
    m_owner.station().AddDebug(line);
}

void PlanViewForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The event a window gets as it is shown at the size it was laid out for
    // changes nothing: its indicators stand where they belong.
    if (event->size() != m_laidOutSize)
        Form_Resize();
}

void PlanViewForm::Form_Resize() {
    m_resizeTimer.stop();
    m_resizeTimer.setInterval(kResizeDelayMs);
    if (isMinimized()) {
        m_laidOutSize = QSize(); // laid out again when it comes back
        return;
    }
    const plangeom::FrameSizes f =
        plangeom::frameSizes(QSizeF(plangeom::toTwips(width()), plangeom::toTwips(height())));
    if (pixels(f.window.width()) > width() || pixels(f.window.height()) > height()) {
        resize(std::max(width(), pixels(f.window.width())), std::max(height(), pixels(f.window.height())));
        return; // the resize to the minimum comes back here
    }
    m_laidOutSize = size();
    m_containing = f.containing;
    m_portal = f.portal;
    m_containingFrame->resize(pixels(f.containing.width()), pixels(f.containing.height()));
    m_portalFrame->resize(pixels(f.portal.width()), pixels(f.portal.height()));
    m_scene->setSceneRect(QRectF(QPointF(0, 0), m_portal));
    fitRefusal();
    m_dim->setRect(QRectF(m_dim->pos(), f.containing));

    m_cad->setVisible(false);
    if (m_shownViewId != 0) {
        const std::optional<PlanViewStore::ViewRow> row = m_store.view(m_shownViewId);
        if (row && row->left && row->width && row->top && row->height)
            m_cad->setRect(
                plangeom::fromFractions(*row->left, *row->width, *row->top, *row->height, m_portal));
    }
    m_cad->setVisible(true);
    // The indicators follow once the resizing has ended; the window frame's
    // own release is not reported, so every step starts the wait again.
    m_resizeTimer.start();
}

void PlanViewForm::ResizeTimer_Timer() {
    m_resizeTimer.stop();
    GetIndicators();
}

void PlanViewForm::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void PlanViewForm::Form_Unload() {
    m_resizeTimer.stop();
    // Nothing is placed for a closed window, nor does anything wait for it.
    dropPlacing();
    // A drawing for a closed window is of no use: it ends now.
    dropDrawings();
    m_owner.closeTreeToolBox();
    if (m_owner.TreeToolboxShown)
        saveWindowPlace();
}

void PlanViewForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        Form_Activate();
    else
        m_askedByPlacing.clear(); // left: coming back asks again
}

void PlanViewForm::Form_Activate() {
    {
        // The window's own area throughout, as it is kept: its frame's place
        // applied as the own area's would move it down by the title bar at
        // every activation.
        QRect own = m_positionRestored ? geometry() : savedWindowPlace();
        if (plangeom::toTwips(own.y()) < 0)
            own.moveTop(pixels(100));
        if (plangeom::toTwips(own.x()) < 0)
            own.moveLeft(pixels(100));
        if (plangeom::toTwips(own.width()) < 1000)
            own.setWidth(pixels(1000));
        if (plangeom::toTwips(own.height()) < 1000)
            own.setHeight(pixels(1000));
        if (!m_positionRestored) {
            WindowPlacement::place(*this, own);
            // A tree shown before this window took its place (by a
            // navigation) opens over it where it is now.
            if (m_owner.hasTreeToolBox() && m_owner.treeToolBox()->isVisible())
                m_owner.treeToolBox()->openOverPlanWindow();
        } else if (own != geometry())
            setGeometry(own);
    }
    m_positionRestored = true;
    // The window closes its view tree with it: opened again, it shows the
    // tree again, or no view could be chosen until the station restarts.
    if (!m_toolBoxOpened) {
        m_toolBoxOpened = true;
        m_owner.showTreeToolBox();
        m_owner.TreeToolboxShown = true;
    }
    // While indicators are placed the areas are half gathered: the placing
    // answers the activation once they are all placed.
    if (m_placing) {
        m_activatedWhilePlacing = true;
        m_placing->rulesAgain = m_placing->stage > Placing::Stage::Rules;
        return;
    }
    // Coming back from a window that may have changed the rules.
    refreshRules();
    // A view shown since the window was last activated or left has just
    // asked for its areas (the view the opening's tree shows, a macro's view
    // that activated the window): they are not asked again at once.
    askOrRecolourAreas(false, std::exchange(m_askedByPlacing, {}));
}

void PlanViewForm::setViewCaption(const QString& caption) {
    m_containingFrame->setTitle(caption);
}

QString PlanViewForm::viewCaption() const {
    return m_containingFrame->title();
}

bool PlanViewForm::locked() const {
    return m_owner.station().config().LockPlanview == 1;
}
