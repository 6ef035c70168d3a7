/*
 * Stands checkable buttons in for a tab widget's hidden tab bar, wrapped over rows or stacked in
 * one column. A click sets the tab widget's current page, and its change signal checks the
 * matching button, so the tab widget remains the one holder of state. A button's group id, its
 * place in the list and its page index are the same number, which sync() keeps true. One routine
 * both measures and places the buttons, so the height reported to the layout agrees with what is
 * drawn.
 */
#include "core/ui/TabRows.h"

#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

constexpr int kGap = 2;

} // namespace

TabRows::TabRows(QTabWidget* tabs, QWidget* parent, Qt::Orientation flow)
    : QWidget(parent), m_tabs(tabs), m_flow(flow), m_group(new QButtonGroup(this)) {
    setObjectName(tabs->objectName() + QStringLiteral("Rows"));
    if (flow == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_group->setExclusive(true);
    tabs->tabBar()->hide();
    // The pages' frame is drawn here, a pixel inside the tab widget's edges:
    // the style draws its own on the very edge, which at a fractional scale
    // can fall just outside the widget and vanish, so that the rows above
    // seem to lie over the page.
    tabs->setDocumentMode(true);
    tabs->installEventFilter(this);
    connect(tabs, &QObject::destroyed, this, [this] { m_tabs = nullptr; });
    connect(m_group, &QButtonGroup::idClicked, tabs, &QTabWidget::setCurrentIndex);
    // No button has the id when the index is -1 or the page is newer than the last sync().
    // Checking a button from code emits no idClicked, so this does not loop.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (QAbstractButton* b = m_group->button(index))
            b->setChecked(true);
    });
    sync();
}

void TabRows::sync() {
    if (!m_tabs)
        return;
    // Buttons come and go at the end only, keeping ids equal to indexes; the loop below rewrites
    // their texts and states, so a page inserted midway still matches.
    while (m_buttons.size() < m_tabs->count()) {
        auto* b = new QToolButton(this);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::TabFocus);
        m_group->addButton(b, int(m_buttons.size()));
        m_buttons.append(b);
    }
    while (m_buttons.size() > m_tabs->count())
        delete m_buttons.takeLast();
    for (int i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* b = m_buttons.at(i);
        if (!m_tabs->widget(i)->objectName().isEmpty())
            b->setObjectName(m_tabs->widget(i)->objectName() + QStringLiteral("Tab"));
        b->setText(m_tabs->tabText(i));
        b->setEnabled(m_tabs->isTabEnabled(i));
        b->setVisible(m_tabs->isTabVisible(i));
        b->setChecked(i == m_tabs->currentIndex());
    }
    setEnabled(m_tabs->isEnabled());
    updateGeometry();
    arrange(width(), true);
}

int TabRows::arrange(int width, bool move) const {
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QAbstractButton* b : m_buttons) {
        // The tab widget is asked, not the button: a button's isVisible() is false while its
        // window is hidden.
        if (!m_tabs || !m_tabs->isTabVisible(int(m_buttons.indexOf(b))))
            continue;
        QSize hint = b->sizeHint();
        if (m_flow == Qt::Vertical)
            hint.setWidth(width);
        // With width 100 and three 40 by 20 hints, the third would end at 84 + 40 = 124, so it
        // starts a row at y 22 and the height is 42. The x > 0 test keeps an overwide button from
        // leaving an empty row before it.
        if (x > 0 && (m_flow == Qt::Vertical || x + hint.width() > width)) {
            x = 0;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        if (move)
            b->setGeometry(x, y, std::min(hint.width(), std::max(width, 1)), hint.height());
        x += hint.width() + kGap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight;
}

int TabRows::heightForWidth(int width) const {
    return arrange(width, false);
}

int TabRows::widestTab() const {
    int widest = 0;
    for (QAbstractButton* b : m_buttons)
        widest = std::max(widest, b->sizeHint().width());
    return widest;
}

QSize TabRows::sizeHint() const {
    if (m_flow == Qt::Vertical)
        return {widestTab(), heightForWidth(widestTab())};
    // As wide as the pages want; the rows take what height their width needs.
    const int w = std::max(m_tabs ? m_tabs->sizeHint().width() : 0, widestTab());
    return {w, m_height > 0 ? m_height : heightForWidth(w)};
}

QSize TabRows::minimumSizeHint() const {
    // Narrower than its hint it takes more rows: the layout asks heightForWidth.
    return {widestTab(), sizeHint().height()};
}

bool TabRows::eventFilter(QObject* watched, QEvent* event) {
    if (m_tabs && watched == m_tabs && event->type() == QEvent::EnabledChange)
        setEnabled(m_tabs->isEnabled());
    // The filter runs before the tab widget's own painting, which still follows; the painter must
    // be gone by then, hence its scope.
    if (m_tabs && watched == m_tabs && event->type() == QEvent::Paint) {
        QPainter painter(m_tabs);
        QStyleOptionTabWidgetFrame frame;
        frame.initFrom(m_tabs);
        frame.rect = m_tabs->rect().adjusted(1, 1, -1, -1);
        frame.lineWidth = m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs);
        frame.shape = QTabBar::RoundedNorth;
        m_tabs->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, m_tabs);
    }
    return QWidget::eventFilter(watched, event);
}

void TabRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int height = arrange(width(), true);
    // A new height makes the layout resize this widget again; the comparison ends that round once
    // the height settles.
    if (m_flow == Qt::Horizontal && height != m_height) {
        m_height = height;
        updateGeometry();
    }
}

void TabRows::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sync();
}
