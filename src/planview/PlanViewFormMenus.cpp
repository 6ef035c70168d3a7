// The plan window's menus: the menu bar, the two context menus and what the
// View menu does to the picture and its indicators.
#include "planview/PlanItems.h"
#include "planview/PlanViewForm.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

// Builds the menu bar and the two popup menus, ties their actions to the form's handlers, and
// carries out the View menu's commands. The actions kept in members double as state: the checked
// entry of m_sizeItems is the current indicator size, read again when an indicator is added or
// pasted. This has to run before any view is shown or indicator added, since those paths use the
// stored actions without a null check. Zooming changes the picture's rectangle and then has the
// indicators placed over it again.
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
    // By position these match kIndicatorSizes, so entry 0, "Large", takes kIndicatorSizes[0]. The
    // loop needs a caption for each element of m_sizeItems.
    const QStringList captions{QStringLiteral("&Large"), QStringLiteral("&Medium"), QStringLiteral("&Small"),
                               QStringLiteral("Sm&aller"), QStringLiteral("&Very Small")};
    for (int i = 0; i < int(m_sizeItems.size()); ++i) {
        QAction* a = sizes->addAction(captions[i]);
        a->setObjectName(QStringLiteral("IndicatorSizeMenuItem_%1").arg(i));
        a->setCheckable(true);
        // triggered comes from the operator's choice and not from setChecked(), so the handler can
        // reset the ticks without calling itself.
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
    // Stays disabled until CopyIcon_Click finds a stored row; that also puts the area into the
    // caption.
    m_pasteIcon->setEnabled(false);
    connect(m_pasteIcon, &QAction::triggered, this, &PlanViewForm::PasteIcon_Click);
}

void PlanViewForm::ExitMenuItem_Click() {
    close();
}

// Also called by showView with the view's stored size and after a paste. An index out of range
// leaves no size ticked and the indicators as they are.
void PlanViewForm::IndicatorSizeMenuItem_Click(int Index) {
    for (QAction* a : m_sizeItems)
        a->setChecked(false);
    if (Index < 0 || Index >= int(m_sizeItems.size()))
        return; // no such size
    // Ticked before the checks below, so the choice holds for the next new indicator even when no
    // picture is shown.
    m_sizeItems[Index]->setChecked(true);
    const QString key = pictureKey();
    if (key.isEmpty())
        return;
    // The stored rows choose what is resized: an indicator added but not yet stored keeps its
    // size.
    const QList<PlanViewStore::IndicatorRow> rows = m_store.indicatorsOf(key);
    if (rows.isEmpty())
        return;
    const QSizeF size(kIndicatorSizes[Index], kIndicatorSizes[Index]);
    m_cad->setVisible(false);
    for (const PlanViewStore::IndicatorRow& row : rows) {
        auto it = m_elements.find(row.index);
        // IndicatorChange hides the shape while an icon is shown; resizing such an indicator here
        // would bring its shape back over the icon.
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

// Empty when nothing is ticked, as between showView clearing the ticks and its placing ending; a
// paste then leaves the sizes alone.
std::optional<int> PlanViewForm::checkedIndicatorSize() const {
    std::optional<int> checked;
    for (int i = 0; i < int(m_sizeItems.size()); ++i)
        if (m_sizeItems[i]->isChecked())
            checked = i;
    return checked;
}

void PlanViewForm::ZoomtoExtentsMenuItem_Click() {
    m_cad->setVisible(false);
    // Without a result the rectangle stays as it was.
    if (const std::optional<QRectF> r = plangeom::zoomToExtents(m_cad->rect(), m_portal))
        m_cad->setRect(*r);
    m_cad->setVisible(true);
    // Comes after setRect because a placing takes the picture's rectangle as it begins. Places are
    // stored as fractions of it: x 300 on a picture at left 100, 800 wide, is 0.25.
    GetIndicators();
}

void PlanViewForm::FadedDrawingMenuItem_Click() {
    if (m_faded) {
        m_faded = false;
        m_dim->setVisible(false);
    } else {
        m_faded = true;
        m_dim->setVisible(true);
        // The dim goes back first and the picture after it, so that the picture ends up behind the
        // dim.
        m_dim->setZValue(backZ());
        m_cad->setZValue(backZ());
    }
    // Qt has already flipped the tick by itself; m_faded decides, and the tick is set to agree.
    m_fadedDrawing->setChecked(m_faded);
}
