#include "planview/PlanViewForm.h"

#include "core/BoundQuery.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/NetSenders.h"
#include "planview/FloatingPresetComboForm.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRubberBand>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

const QString kTemplateTip =
    QStringLiteral("Hi, I'm a status indicator, drag and place me somewhere. You can right "
                   "mouse click me to configure me.");

int pixels(double twips) {
    return plangeom::toPixels(twips);
}

} // namespace

PlanViewForm::PlanViewForm(PlanView& owner, QWidget* parent)
    : QMainWindow(parent), m_owner(owner), m_store(owner.station().mainDbConnectionName()) {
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

    m_loader = new PlanPictureLoader(this);
    m_areastoCheck = new QListWidget(surface);
    m_areastoCheck->setObjectName(QStringLiteral("AreastoCheckListbox"));
    m_areastoCheck->hide();
    m_selectedTextbox = new QLineEdit(surface);
    m_selectedTextbox->setObjectName(QStringLiteral("IndicatorSelectedTextbox"));
    m_loadingLabel = new QLabel(QStringLiteral("Loading..."), m_containingFrame);
    m_loadingLabel->setObjectName(QStringLiteral("LoadingLabel"));
    m_loadingLabel->move(20, 40);
    m_loadingLabel->hide();
    m_rubberBand = new QRubberBand(QRubberBand::Rectangle, m_portalFrame->viewport());

    m_resizeTimer.setObjectName(QStringLiteral("ResizeTimer"));
    m_resizeTimer.setInterval(kResizeDelayMs);
    connect(&m_resizeTimer, &QTimer::timeout, this, &PlanViewForm::ResizeTimer_Timer);
    m_flashnewIconTimer.setObjectName(QStringLiteral("FlashnewIconTimer"));
    m_flashnewIconTimer.setInterval(250);
    connect(&m_flashnewIconTimer, &QTimer::timeout, this, &PlanViewForm::FlashnewIconTimer_Timer);
    m_selectedTextbox->installEventFilter(this);

    buildMenus();
    setMinimumSize(pixels(plangeom::kMinWindowWidth), pixels(plangeom::kMinWindowHeight));
    resize(pixels(12000), pixels(9000));
    Form_Load();
}

PlanViewForm::~PlanViewForm() {
    // The loop of GetIndicators may still be on the stack of a nested event loop.
    m_inGetIndicators = false;
}

void PlanViewForm::buildMenus() {
    auto action = [this](QMenu* menu, const QString& text, const char* name) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* exit = action(file, QStringLiteral("E&xit"), "ExitMenuItem");
    exit->setShortcut(QKeySequence::Close);
    connect(exit, &QAction::triggered, this, &PlanViewForm::ExitMenuItem_Click);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_addNewIndicator = action(edit, QStringLiteral("&Add New Indicator"), "AddNewIndicatorMenuItem");
    connect(m_addNewIndicator, &QAction::triggered, this, &PlanViewForm::AddNewIndicator);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    connect(action(view, QStringLiteral("&Zoom to Extents"), "ZoomtoExtentsMenuItem"), &QAction::triggered,
            this, &PlanViewForm::ZoomtoExtentsMenuItem_Click);
    QMenu* sizes = view->addMenu(QStringLiteral("&Indicator Size"));
    sizes->setObjectName(QStringLiteral("IndicatorSizesMenuItem"));
    const QStringList captions{QStringLiteral("&Large"), QStringLiteral("&Medium"), QStringLiteral("&Small"),
                               QStringLiteral("Sm&aller"), QStringLiteral("&Very Small")};
    for (int i = 0; i < int(m_sizeItems.size()); ++i) {
        QAction* a = sizes->addAction(captions[i]);
        a->setObjectName(QStringLiteral("IndicatorSizeMenuItem_%1").arg(i));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { IndicatorSizeMenuItem_Click(i); });
        m_sizeItems[i] = a;
    }
    m_fadedDrawing = action(view, QStringLiteral("&Fade the Drawing"), "FadedDrawingMenuItem");
    m_fadedDrawing->setCheckable(true);
    connect(m_fadedDrawing, &QAction::triggered, this, &PlanViewForm::FadedDrawingMenuItem_Click);

    // The context menus open as popups only; they have no place on the menu bar.
    m_rightMouseonIndicator = new QMenu(this);
    m_rightMouseonIndicator->setObjectName(QStringLiteral("RightMouseonIndicator"));
    connect(action(m_rightMouseonIndicator, QStringLiteral("&Presets"), "PresetsIcon"), &QAction::triggered,
            this, &PlanViewForm::PresetsIcon_Click);
    connect(action(m_rightMouseonIndicator, QStringLiteral("&Jump to LightLevels"), "LightLevelsIcon"),
            &QAction::triggered, this, &PlanViewForm::LightLevelsIcon_Click);
    m_rightMouseonIndicator->addSeparator();
    connect(action(m_rightMouseonIndicator, QStringLiteral("&Copy"), "CopyIcon"), &QAction::triggered, this,
            &PlanViewForm::CopyIcon_Click);
    connect(action(m_rightMouseonIndicator, QStringLiteral("&Delete"), "DeleteIcon"), &QAction::triggered,
            this, &PlanViewForm::DeleteIcon_Click);
    connect(action(m_rightMouseonIndicator, QStringLiteral("&Setup"), "SetupIcon"), &QAction::triggered, this,
            &PlanViewForm::SetupIcon_Click);
    m_rightmouseonCAD = new QMenu(this);
    m_rightmouseonCAD->setObjectName(QStringLiteral("RightmouseonCAD"));
    m_pasteIcon = action(m_rightmouseonCAD, QStringLiteral("&Paste"), "PasteIcon");
    m_pasteIcon->setEnabled(false);
    connect(m_pasteIcon, &QAction::triggered, this, &PlanViewForm::PasteIcon_Click);
}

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

// ------------------------------------------------------------------ window

void PlanViewForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void PlanViewForm::Form_Resize() {
    m_resizeTimer.stop();
    m_resizeTimer.setInterval(kResizeDelayMs);
    if (isMinimized())
        return;
    const plangeom::FrameSizes f =
        plangeom::frameSizes(QSizeF(plangeom::toTwips(width()), plangeom::toTwips(height())));
    if (pixels(f.window.width()) > width() || pixels(f.window.height()) > height()) {
        resize(std::max(width(), pixels(f.window.width())), std::max(height(), pixels(f.window.height())));
        return; // the resize to the minimum comes back here
    }
    m_containing = f.containing;
    m_portal = f.portal;
    m_containingFrame->resize(pixels(f.containing.width()), pixels(f.containing.height()));
    m_portalFrame->resize(pixels(f.portal.width()), pixels(f.portal.height()));
    m_scene->setSceneRect(QRectF(QPointF(0, 0), m_portal));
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
    m_owner.closeTreeToolBox();
    if (m_owner.TreeToolboxShown) {
        UserSettings& user = m_owner.station().userSettings();
        const QRect g = geometry();
        const QPoint p = pos();
        user.setText(QStringLiteral("PlanviewTop"), QString::number(int(plangeom::toTwips(p.y()))));
        user.setText(QStringLiteral("PlanviewLeft"), QString::number(int(plangeom::toTwips(p.x()))));
        user.setText(QStringLiteral("PlanviewWidth"), QString::number(int(plangeom::toTwips(g.width()))));
        user.setText(QStringLiteral("PlanviewHeight"), QString::number(int(plangeom::toTwips(g.height()))));
    }
}

void PlanViewForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void PlanViewForm::Form_Activate() {
    if (!m_positionRestored) {
        UserSettings& user = m_owner.station().userSettings();
        auto read = [&user](const char* key, int* value) {
            bool ok = false;
            const int v = user.number(QLatin1String(key), 0, &ok);
            if (ok)
                *value = pixels(v);
        };
        int top = y(), left = x(), w = width(), h = height();
        read("PlanviewTop", &top);
        read("PlanviewLeft", &left);
        read("PlanviewWidth", &w);
        read("PlanviewHeight", &h);
        move(left, top);
        resize(w, h);
    }
    {
        QPoint p = pos();
        if (plangeom::toTwips(p.y()) < 0)
            p.setY(pixels(100));
        if (plangeom::toTwips(p.x()) < 0)
            p.setX(pixels(100));
        if (p != pos())
            move(p);
        if (plangeom::toTwips(width()) < 1000 || plangeom::toTwips(height()) < 1000)
            resize(std::max(width(), pixels(1000)), std::max(height(), pixels(1000)));
    }
    m_positionRestored = true;
    if (!m_owner.TreeToolboxShown) {
        m_owner.showTreeToolBox();
        m_owner.TreeToolboxShown = true;
    }
    // Coming back from a window that may have changed the rules.
    refreshRules();
    // An activation while a view loads finds the areas half gathered; the
    // load asks for its picture's areas once it has placed them.
    if (m_loadingView)
        return;
    if (m_inGetIndicators)
        m_activatedWhilePlacing = true; // answered once the indicators are placed
    else
        askOrRecolourAreas(false);
}

void PlanViewForm::ExitMenuItem_Click() {
    close();
}

void PlanViewForm::SetupIcon_Click() {
    m_owner.showIndicatorSetupForm();
}

// ------------------------------------------------------------------ indicators

PlanViewForm::Element* PlanViewForm::ensureElement(int n) {
    auto it = m_elements.find(n);
    if (it != m_elements.end())
        return &it->second;
    const Element& t = m_elements.at(0);
    Element e;
    e.image = new IndicatorImageItem();
    e.image->setSize(t.image->size());
    e.image->setPos(t.image->pos());
    e.image->setVisible(false);
    e.shape = new IndicatorShapeItem();
    e.shape->setSize(t.shape->size());
    e.shape->setLook(t.shape->form(), t.shape->fillColour());
    e.shape->setBorderWidth(t.shape->borderWidth());
    e.shape->setPos(t.shape->pos());
    e.shape->setVisible(false);
    m_scene->addItem(e.image);
    m_scene->addItem(e.shape);
    return &(m_elements[n] = e);
}

void PlanViewForm::removeIndicators() {
    for (auto it = m_elements.begin(); it != m_elements.end();) {
        if (it->first == 0) {
            it->second.image->setPos(0, 0);
            it->second.shape->setPos(0, 0);
            ++it;
            continue;
        }
        delete it->second.image;
        delete it->second.shape;
        it = m_elements.erase(it);
    }
}

IndicatorImageItem* PlanViewForm::Indicator(int n) const {
    auto it = m_elements.find(n);
    return it == m_elements.end() ? nullptr : it->second.image;
}

IndicatorShapeItem* PlanViewForm::IndicatorShape(int n) const {
    auto it = m_elements.find(n);
    return it == m_elements.end() ? nullptr : it->second.shape;
}

QList<int> PlanViewForm::indicatorIndexes() const {
    QList<int> out;
    for (const auto& [n, e] : m_elements)
        if (n != 0)
            out.append(n);
    return out;
}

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
                // Preset reports go on arriving while a large picture is placed.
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
    m_looks.clear();
    m_icons.clear();
    m_badIcons.clear();
    if (PicturePath.isEmpty()) {
        m_rules = {};
        return;
    }
    QString error;
    m_rules = m_store.rulesOf(m_pictureKey, &error);
    if (!error.isEmpty())
        addDebug(QStringLiteral("Plan view colour rules: ") + error);
}

std::optional<QPixmap> PlanViewForm::iconFor(const QString& path, QStringList* debugLines) {
    auto it = m_icons.constFind(path);
    if (it != m_icons.constEnd())
        return it.value();
    if (m_badIcons.contains(path))
        return std::nullopt;
    PlanPicture picture;
    QString error;
    if (!picture.load(path, &error)) {
        m_badIcons.insert(path);
        debugLines->append(QStringLiteral("Plan view icon not loaded, its colour is shown: ") + path +
                           QStringLiteral(" (") + error + QLatin1Char(')'));
        return std::nullopt;
    }
    const QSize size = picture.naturalSize().toSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    picture.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    m_icons.insert(path, pixmap);
    return pixmap;
}

const QList<PlanViewForm::Look>& PlanViewForm::looksOf(int Area, int Preset) {
    const qint64 key = (qint64(Area) << 32) | quint32(Preset);
    auto cached = m_looks.constFind(key);
    if (cached != m_looks.constEnd())
        return cached.value();
    // The default pass and then the rule pass, folded into the last look each
    // indicator is given: an indicator named twice takes the later one.
    QList<Look> looks;
    QHash<int, qsizetype> at;
    auto give = [&](const Look& look) {
        auto it = at.constFind(look.index);
        if (it == at.constEnd()) {
            at.insert(look.index, looks.size());
            looks.append(look);
        } else {
            looks[it.value()] = look;
        }
    };
    const QList<PlanViewStore::DefaultLook> defaults = m_rules.defaults.value(Area);
    for (const PlanViewStore::DefaultLook& d : defaults)
        give({d.index, IndicatorShapeItem::Square, d.colour, QString(), false});
    if (!defaults.isEmpty()) {
        for (const PlanViewStore::RuleLook& r : m_rules.rules.value(Area).value(Preset))
            give({r.index, IndicatorShapeItem::Circle, r.colour, r.icon, true});
    }
    return m_looks[key] = looks;
}

void PlanViewForm::IndicatorChange(int Area, int Preset) {
    if (PicturePath.isEmpty())
        return;
    // A copy (shared, not duplicated): nothing below may pull it from under the loop.
    const QList<Look> looks = looksOf(Area, Preset);
    if (looks.isEmpty())
        return; // no colour rules for this area on this picture
    QString A = m_store.areaName(Area);
    if (A.isEmpty())
        A = QString::number(Area);
    QString P = m_store.presetName(Area, Preset);
    if (P.isEmpty())
        P = QString::number(Preset);
    const QString defaultTip = QStringLiteral("Area ") + A + QStringLiteral(" Preset ") + P +
                               QStringLiteral(" (no colour mapped for this)");
    const QString ruleTip = QStringLiteral("Area ") + A + QStringLiteral(" in Preset ") + P;

    // The trace lets the event loop run: it is written once the looks are set.
    QStringList debugLines;
    for (const Look& look : looks) {
        auto it = m_elements.find(look.index);
        if (look.index < 1 || it == m_elements.end())
            continue;
        Element& e = it->second;
        e.shape->setLook(IndicatorShapeItem::Form(look.form), look.colour);
        // Without a rule the mark shows again, not an icon of an earlier preset.
        const std::optional<QPixmap> icon =
            look.icon.isEmpty() ? std::nullopt : iconFor(look.icon, &debugLines);
        if (icon) {
            e.image->showIcon(*icon);
            e.shape->setVisible(false);
        } else {
            e.image->clearIcon();
            e.shape->setVisible(true);
        }
        e.image->setTip(look.rule ? ruleTip : defaultTip);
    }
    for (const QString& line : debugLines)
        addDebug(line);
}

void PlanViewForm::CheckAreaPresetArray() {
    askOrRecolourAreas(false);
}

void PlanViewForm::forgetAreas() {
    m_areastoCheck->clear();
    m_askedAreas.clear();
}

void PlanViewForm::askOrRecolourAreas(bool once) {
    const SharedTables& tables = m_owner.station().tables();
    // The list is read into a copy: a recolouring may not change it under us.
    QList<int> areas;
    for (int i = 0; i < m_areastoCheck->count(); ++i)
        areas.append(m_areastoCheck->item(i)->text().toInt());
    // Both the trace and the sending let the event loop run; the window may
    // be closed meanwhile.
    QPointer<PlanViewForm> self(this);
    for (int a : areas) {
        if (!SharedTables::validArea(a))
            continue;
        if (tables.AreaPreset[a] != 0) {
            IndicatorChange(a, tables.AreaPreset[a]);
        } else if (!once || !m_askedAreas.contains(a)) {
            m_askedAreas.insert(a);
            AskforCurrentPreset(m_owner.net(), a);
        }
        if (!self)
            return;
    }
}

void PlanViewForm::IndicatorSizeMenuItem_Click(int Index) {
    for (QAction* a : m_sizeItems)
        a->setChecked(false);
    if (Index < 0 || Index >= int(m_sizeItems.size()))
        return; // no such size
    m_sizeItems[Index]->setChecked(true);
    const QString key = pictureKey();
    if (key.isEmpty())
        return;
    const QList<PlanViewStore::IndicatorRow> rows = m_store.indicatorsOf(key);
    if (rows.isEmpty())
        return;
    const QSizeF size(kIndicatorSizes[Index], kIndicatorSizes[Index]);
    m_cad->setVisible(false);
    for (const PlanViewStore::IndicatorRow& row : rows) {
        auto it = m_elements.find(row.index);
        if (row.index < 1 || it == m_elements.end() || !it->second.shape->isVisible())
            continue;
        Element& e = it->second;
        e.image->setVisible(false);
        e.image->setSize(size);
        e.image->setVisible(true);
        e.shape->setVisible(false);
        e.shape->setSize(size);
        e.shape->setBorderWidth(1);
        e.shape->setVisible(true);
    }
    m_cad->setVisible(true);
}

// ------------------------------------------------------------------ views and pictures

bool PlanViewForm::setPicture(const QString& path, const QString& key) {
    QPointer<PlanViewForm> self(this);
    std::optional<planpicture::Read> read = m_loader->readWaiting(path);
    if (!self)
        return false;
    if (!read) {
        read.emplace();
        read->error = QStringLiteral("the reading was stopped");
    }
    return showPicture(path, key, *read);
}

bool PlanViewForm::showPicture(const QString& path, const QString& key, const planpicture::Read& read) {
    m_cad->picture().set(read);
    if (!read.ok())
        addDebug(QStringLiteral("Plan view picture not loaded: ") + path + QStringLiteral(" (") + read.error +
                 QLatin1Char(')'));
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
            QCoreApplication::processEvents();
            if (!self)
                return;
            if (resolved) {
                setPicture(path, row->wmfFile);
            } else {
                addDebug(QStringLiteral("Plan view picture not shown: ") + why);
                m_cad->clearPicture();
                PicturePath = path;
                m_pictureKey = row->wmfFile;
                ++m_pictureGeneration;
                forgetAreas();
                refreshRules();
            }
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
    m_loadingLabel->hide();
    m_cad->setVisible(true);
    if (row)
        m_containingFrame->setTitle(row->label);
    QCoreApplication::processEvents();
}

void PlanViewForm::setViewCaption(const QString& caption) {
    m_containingFrame->setTitle(caption);
}

QString PlanViewForm::viewCaption() const {
    return m_containingFrame->title();
}

std::optional<int> PlanViewForm::checkedIndicatorSize() const {
    std::optional<int> checked;
    for (int i = 0; i < int(m_sizeItems.size()); ++i)
        if (m_sizeItems[i]->isChecked())
            checked = i;
    return checked;
}

// ------------------------------------------------------------------ viewport

void PlanViewForm::ZoomtoExtentsMenuItem_Click() {
    m_cad->setVisible(false);
    if (const std::optional<QRectF> r = plangeom::zoomToExtents(m_cad->rect(), m_portal))
        m_cad->setRect(*r);
    m_cad->setVisible(true);
    GetIndicators();
}

void PlanViewForm::FadedDrawingMenuItem_Click() {
    if (m_faded) {
        m_faded = false;
        m_dim->setVisible(false);
    } else {
        m_faded = true;
        m_dim->setVisible(true);
        m_dim->setZValue(backZ());
        m_cad->setZValue(backZ());
    }
    m_fadedDrawing->setChecked(m_faded);
}

void PlanViewForm::CADImage_MouseDown(Qt::MouseButton button, QPointF twips) {
    if (button == Qt::LeftButton) {
        m_focusRect.left = m_focusRect.right = plangeom::toPixels(twips.x());
        m_focusRect.top = m_focusRect.bottom = plangeom::toPixels(twips.y());
        m_banding = true;
        m_rubberBand->setGeometry(QRect(m_focusRect.left, m_focusRect.top, 0, 0));
        m_rubberBand->show();
    } else if (button == Qt::RightButton) {
        m_rightClickPoint = QPointF(std::nearbyint(twips.x()), std::nearbyint(twips.y()));
        m_rightmouseonCAD->popup(QCursor::pos());
    }
}

void PlanViewForm::CADImage_MouseMove(Qt::MouseButtons buttons, QPointF twips) {
    if (!(buttons & Qt::LeftButton) || !m_banding || m_bandMoving)
        return;
    m_bandMoving = true;
    m_focusRect.right = plangeom::toPixels(twips.x());
    m_focusRect.bottom = plangeom::toPixels(twips.y());
    m_rubberBand->setGeometry(
        QRect(QPoint(m_focusRect.left, m_focusRect.top), QPoint(m_focusRect.right, m_focusRect.bottom))
            .normalized());
    m_bandMoving = false;
}

void PlanViewForm::CADImage_MouseUp(Qt::MouseButton button, QPointF twips) {
    Q_UNUSED(twips);
    // Only the release of a band begun on the picture zooms: a right-button
    // release after the picture's menu has no band of its own.
    if (button != Qt::LeftButton || !m_banding)
        return;
    m_banding = false;
    m_rubberBand->hide();
    const std::optional<QRectF> r = plangeom::bandZoom(m_cad->rect(), m_portal, m_focusRect);
    if (!r)
        return;
    QPointer<PlanViewForm> self(this);
    m_cad->setVisible(false);
    m_cad->setRect(*r);
    GetIndicators();
    if (!self)
        return;
    m_cad->setVisible(true);
    GetIndicators();
}

bool PlanViewForm::eventFilter(QObject* watched, QEvent* event) {
    if (m_portalFrame && watched == m_portalFrame->viewport()) {
        auto onPicture = [this](const QPoint& at) {
            for (QGraphicsItem* item : m_portalFrame->items(at)) {
                if (item == m_dim)
                    continue; // the fade layer lets the mouse through
                return item == m_cad;
            }
            return false;
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (const int n = indicatorAt(me->position().toPoint())) {
                const QPointF at = m_portalFrame->mapToScene(me->position().toPoint());
                Indicator_MouseDown(n, me->button(), at - m_elements.at(n).image->pos());
                return true;
            }
            if (onPicture(me->position().toPoint())) {
                CADImage_MouseDown(me->button(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (const int n = indicatorAt(me->position().toPoint());
                n != 0 && me->button() == Qt::LeftButton) {
                Indicator_DblClick(n);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (m_banding) {
                CADImage_MouseMove(me->buttons(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (m_dragIndex != 0) {
                const int n = m_dragIndex;
                m_dragIndex = 0;
                // Only a drop on the picture itself places the indicator.
                const QPoint at = me->position().toPoint();
                const auto e = m_elements.find(n);
                if (e != m_elements.end() && indicatorAt(at, n) == 0) {
                    bool picture = false;
                    for (QGraphicsItem* item : m_portalFrame->items(at)) {
                        if (item == m_dim || item == e->second.image || item == e->second.shape ||
                            !item->isVisible())
                            continue;
                        picture = item == m_cad;
                        break;
                    }
                    if (picture)
                        CADImage_DragDrop(n, m_portalFrame->mapToScene(at) - m_cad->pos());
                }
                return true;
            }
            if (m_banding) {
                CADImage_MouseUp(me->button(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == m_selectedTextbox && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        IndicatorSelectedTextbox_KeyDown(ke->key(), ke->modifiers());
        return true;
    } else if (watched == centralWidget() && event->type() == QEvent::MouseButtonRelease) {
        // Form_MouseUp: a release on the window's own surface, outside the
        // frames, re-places the indicators.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!m_containingFrame->geometry().contains(at))
            m_resizeTimer.start();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------------ placing indicators

bool PlanViewForm::locked() const {
    return m_owner.station().config().LockPlanview == 1;
}

int PlanViewForm::indicatorAt(const QPoint& viewportPoint, int ignored) const {
    for (QGraphicsItem* item : m_portalFrame->items(viewportPoint)) {
        if (item == m_dim || !item->isVisible())
            continue;
        int found = 0;
        for (const auto& [n, e] : m_elements) {
            if (n != 0 && (item == e.image || item == e.shape))
                found = n;
        }
        if (found != 0 && found == ignored)
            continue; // the dragged indicator (and the shape it left behind)
        return found;
    }
    return 0;
}

void PlanViewForm::AddNewIndicator() {
    int n = 1;
    while (m_elements.count(n) != 0)
        ++n;
    if (n > PlanViewStore::kMaxIndicatorIndex) {
        addDebug(QStringLiteral("AddNewIndicator: no indicator index is free up to ") +
                 QString::number(PlanViewStore::kMaxIndicatorIndex));
        return;
    }
    int size = 0, border = 0;
    static constexpr std::array<int, 5> kBorders{4, 3, 1, 1, 1};
    if (const std::optional<int> checked = [this]() -> std::optional<int> {
            for (int i = 0; i < int(m_sizeItems.size()); ++i)
                if (m_sizeItems[i]->isChecked())
                    return i;
            return std::nullopt;
        }()) {
        size = kIndicatorSizes[size_t(*checked)];
        border = kBorders[size_t(*checked)];
    }
    Element* e = ensureElement(n);
    e->image->setPos(0, 0);
    e->image->setZValue(frontZ());
    e->image->setTip(QStringLiteral("Indicator ") + QString::number(n));
    SelectedIndicator = qint16(n);
    e->shape->setPos(0, 0);
    e->shape->setZValue(frontZ());
    e->shape->setLook(IndicatorShapeItem::Rectangle, 255);
    e->image->setSize(QSizeF(size, size));
    e->shape->setSize(QSizeF(size, size));
    e->shape->setBorderWidth(border);
    e->image->setVisible(true);
    e->shape->setVisible(true);
    m_blinkTicks = 0;
    m_flashnewIconTimer.start();
}

void PlanViewForm::FlashnewIconTimer_Timer() {
    ++m_blinkTicks;
    if (Element* e = m_elements.count(SelectedIndicator) ? &m_elements.at(SelectedIndicator) : nullptr;
        e && SelectedIndicator != 0) {
        e->image->setVisible(!e->image->isVisible());
        e->shape->setVisible(!e->shape->isVisible());
    }
    if (m_blinkTicks >= 2) {
        m_flashnewIconTimer.stop();
        m_blinkTicks = 0;
    }
}

void PlanViewForm::Indicator_MouseDown(int Index, Qt::MouseButton button, QPointF offset) {
    if (locked())
        return;
    auto it = m_elements.find(Index);
    if (Index < 1 || it == m_elements.end())
        return;
    m_selectedTextbox->setText(QString::number(Index));
    m_selectedTextbox->setFocus();
    if (button == Qt::RightButton) {
        SelectedIndicator = qint16(Index);
        m_rightMouseonIndicator->popup(QCursor::pos());
    } else if (button == Qt::LeftButton) {
        it->second.image->setPos(it->second.image->pos() + offset);
        m_dragIndex = Index;
    }
}

void PlanViewForm::CADImage_DragDrop(int Index, QPointF onPicture) {
    auto it = m_elements.find(Index);
    if (Index < 1 || it == m_elements.end())
        return;
    it->second.image->setPos(onPicture + m_cad->pos());
    SaveIndicatorPosition(Index);
}

void PlanViewForm::IndicatorSelectedTextbox_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const double step =
        (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? 100.0 : 10.0;
    bool ok = false;
    const int n = int(std::nearbyint(m_selectedTextbox->text().toDouble(&ok)));
    // Before any indicator was pressed the box names the template, which is no indicator.
    if (!ok || n < 1)
        return;
    auto it = m_elements.find(n);
    if (it == m_elements.end())
        return;
    Element& e = it->second;
    e.shape->setVisible(false);
    QPointF p = e.image->pos();
    bool arrow = true;
    switch (key) {
    case Qt::Key_Right:
        p.rx() += step;
        break;
    case Qt::Key_Left:
        p.rx() -= step;
        break;
    case Qt::Key_Up:
        p.ry() -= step;
        break;
    case Qt::Key_Down:
        p.ry() += step;
        break;
    default:
        arrow = false;
        break;
    }
    if (arrow) {
        e.image->setPos(p);
        SaveIndicatorPosition(n);
    }
    e.shape->setPos(e.image->pos());
    e.shape->setVisible(true);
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

// ------------------------------------------------------------------ copy, paste and delete

void PlanViewForm::CopyIcon_Click() {
    QString error;
    const std::optional<PlanViewStore::CopiedIndicator> row =
        PicturePath.isEmpty() ? std::nullopt : m_store.indicatorRow(m_pictureKey, SelectedIndicator, &error);
    if (!row) {
        // An indicator never stored has nothing to copy; the copy buffer stays as it was.
        addDebug(QStringLiteral("Copy: indicator ") + QString::number(SelectedIndicator) +
                 QStringLiteral(" has no stored row") +
                 (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        return;
    }
    m_clipboardArea = row->area;
    IndicatorClipboard = row->pictureId;
    m_pasteIcon->setText(QStringLiteral("Paste Area ") +
                         (row->area.isNull() ? QString() : row->area.toString()));
    m_pasteIcon->setEnabled(true);
}

void PlanViewForm::PasteIcon_Click() {
    if (!IndicatorClipboard.isValid() || IndicatorClipboard.isNull() ||
        IndicatorClipboard.toString().isEmpty())
        return;
    const QRectF picture = m_cad->rect();
    if (picture.width() > 0 && picture.height() > 0) {
        QString error;
        const std::optional<int> index = m_store.pasteIndicator(
            IndicatorClipboard.toLongLong(), (m_rightClickPoint.x() - picture.left()) / picture.width(),
            (m_rightClickPoint.y() - picture.top()) / picture.height(), m_clipboardArea, &error);
        if (!index && !error.isEmpty())
            addDebug(QStringLiteral("Paste: ") + error);
    }
    QPointer<PlanViewForm> self(this);
    GetIndicators();
    if (!self)
        return;
    for (int i = 0; i < int(m_sizeItems.size()); ++i)
        if (m_sizeItems[i]->isChecked())
            IndicatorSizeMenuItem_Click(i);
}

void PlanViewForm::DeleteIcon_Click() {
    const int n = SelectedIndicator;
    if (n < 1)
        return;
    if (!PicturePath.isEmpty()) {
        QString error;
        if (!m_store.deleteIndicator(m_pictureKey, n, &error))
            addDebug(QStringLiteral("Delete: indicator ") + QString::number(n) + QStringLiteral(": ") +
                     error);
    }
    auto it = m_elements.find(n);
    if (it != m_elements.end()) {
        delete it->second.image;
        delete it->second.shape;
        m_elements.erase(it);
    }
}

// ------------------------------------------------------------------ indicator actions

void PlanViewForm::Indicator_DblClick(int Index) {
    SelectedIndicator = qint16(Index);
    PresetsIcon_Click();
}

void PlanViewForm::PresetsIcon_Click() {
    // The indicator and its area, provided the area has a preset rule on this picture.
    int a = 0;
    QString n;
    qint32 id = 0;
    if (!PicturePath.isEmpty()) {
        QSqlQuery q(m_owner.station().MainDb());
        const bool ok = db::runBound(
            q,
            QStringLiteral(
                "SELECT PlanIndicators.Area, AreaNames.AreaName, PlanIndicators.PlanIndicator_ID "
                "FROM PlanIndicators "
                "INNER JOIN PlanAreaColours ON PlanIndicators.WMFFile_ID = PlanAreaColours.WMFFile_ID "
                "AND PlanIndicators.Area = PlanAreaColours.Area "
                "INNER JOIN PlanPresetColours "
                "ON PlanAreaColours.PlanAreaColour_ID = PlanPresetColours.PlanAreaColour_ID "
                "INNER JOIN WMFFiles ON PlanAreaColours.WMFFile_ID = WMFFiles.WMFFile_ID "
                "LEFT JOIN AreaNames ON PlanAreaColours.Area = AreaNames.Area "
                "WHERE WMFFiles.WMFFile = ? AND PlanIndicators.\"Index\" = ? "
                "GROUP BY WMFFiles.WMFFile, PlanIndicators.\"Index\", PlanIndicators.Area, "
                "AreaNames.AreaName, "
                "PlanIndicators.PlanIndicator_ID "
                "ORDER BY WMFFiles.WMFFile, PlanIndicators.\"Index\", PlanIndicators.Area, "
                "AreaNames.AreaName, "
                "PlanIndicators.PlanIndicator_ID"),
            {m_pictureKey, int(SelectedIndicator)});
        if (!ok)
            addDebug(QStringLiteral("Presets: indicator ") + QString::number(SelectedIndicator) +
                     QStringLiteral(": ") + q.lastError().text());
        else if (q.next()) {
            a = q.value(0).toInt();
            n = q.value(1).toString();
            id = q.value(2).toInt();
        }
    }
    // An area outside 1-255 addresses nothing the panel could control.
    if (a < 1 || a > 255) {
        showMessage(QStringLiteral("You need to allocate an area to this indicator first"),
                    QMessageBox::Information);
        return;
    }

    // A panel still open for another indicator goes first: each opening starts afresh.
    if (m_owner.hasFloatingPanel())
        m_owner.floatingPanel()->close();
    QPointer<FloatingPresetComboForm> panel = m_owner.floatingPanel();
    panel->IndicatorArea = qint16(a);
    panel->PlanIndicatorID = id;
    AskforCurrentPreset(m_owner.net(), a);
    panel->CheckPresetTimer().start();
    panel->setWindowTitle(QStringLiteral("Area ") + QString::number(a) + QStringLiteral(":  ") + n);
    panel->fillPresets(a);
    // Beside the indicator: two indicator widths right of its left edge.
    if (const IndicatorImageItem* indicator = Indicator(SelectedIndicator)) {
        const QPointF at = indicator->pos() + QPointF(2 * indicator->size().width(), 0);
        panel->move(m_portalFrame->viewport()->mapToGlobal(m_portalFrame->mapFromScene(at)));
    }
    // The menu that chose "Presets" goes away before the panel takes the focus.
    QPointer<PlanViewForm> self(this);
    QCoreApplication::processEvents();
    if (!panel || !self)
        return;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void PlanViewForm::LightLevelsIcon_Click() {
    if (PicturePath.isEmpty())
        return;
    QSqlQuery q(m_owner.station().MainDb());
    if (!db::runBound(
            q,
            QStringLiteral("SELECT PlanIndicators.Area FROM PlanIndicators "
                           "INNER JOIN WMFFiles ON PlanIndicators.WMFFile_ID = WMFFiles.WMFFile_ID "
                           "WHERE PlanIndicators.\"Index\" = ? AND WMFFiles.WMFFile = ? "
                           "GROUP BY PlanIndicators.\"Index\", PlanIndicators.Area, WMFFiles.WMFFile "
                           "ORDER BY PlanIndicators.\"Index\", PlanIndicators.Area, WMFFiles.WMFFile"),
            {int(SelectedIndicator), m_pictureKey})) {
        addDebug(QStringLiteral("Jump to LightLevels: indicator ") + QString::number(SelectedIndicator) +
                 QStringLiteral(": ") + q.lastError().text());
        return;
    }
    // An indicator never stored opens nothing.
    if (!q.next())
        return;
    // An area without a value, or outside 1-255, opens the editor with no area selected.
    const int area = q.value(0).isNull() ? 0 : q.value(0).toInt();
    q.finish();
    if (m_owner.hooks.showPresetForm)
        m_owner.hooks.showPresetForm(area >= 1 && area <= 255 ? area : 0);
}
