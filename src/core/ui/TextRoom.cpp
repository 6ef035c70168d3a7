#include "core/ui/TextRoom.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace textroom {

namespace {

enum class Rule { AtLeast, FixedWidth, FixedSize };

// Applies a widget's rule now and again whenever its layout is redone, so a
// text that grows later (a longer caption, a page shown) is never cut.
class Keeper : public QObject {
public:
    Keeper(QWidget* widget, Rule rule, QSize design) : QObject(widget), m_widget(widget) {
        set(rule, design);
        widget->installEventFilter(this);
    }

    void set(Rule rule, QSize design) {
        m_rule = rule;
        m_design = design;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The layout is redone first, then the rule is held against it.
        if (watched == m_widget && event->type() == QEvent::LayoutRequest)
            apply();
        return false;
    }

private:
    void apply() {
        const QSize least = m_design.expandedTo(leastSize(m_widget, m_design.width()));
        switch (m_rule) {
        case Rule::AtLeast:
            if (m_widget->minimumSize() != least)
                m_widget->setMinimumSize(least);
            break;
        case Rule::FixedWidth:
            if (m_widget->minimumSize() != least || m_widget->maximumWidth() != least.width()) {
                m_widget->setMinimumSize(least);
                m_widget->setMaximumWidth(least.width());
            }
            break;
        case Rule::FixedSize:
            if (m_widget->minimumSize() != least || m_widget->maximumSize() != least)
                m_widget->setFixedSize(least);
            break;
        }
    }

    QWidget* m_widget;
    Rule m_rule = Rule::AtLeast;
    QSize m_design;
};

void hold(QWidget* widget, Rule rule, QSize design) {
    for (QObject* child : widget->children()) {
        if (auto* keeper = dynamic_cast<Keeper*>(child)) {
            keeper->set(rule, design);
            return;
        }
    }
    new Keeper(widget, rule, design);
}

} // namespace

int charsWidth(const QFontMetrics& metrics, int chars) {
    static const QString sample = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789 "
                                                 "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS");
    return (metrics.horizontalAdvance(sample) * chars + sample.size() - 1) / sample.size();
}

void holdChars(QLineEdit* edit, int chars) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 pixels free on each side of its text.
    const QSize text(charsWidth(edit->fontMetrics(), chars) + 4 + margins.left() + margins.right(),
                     edit->fontMetrics().height());
    const int width = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, edit).width();
    if (edit->minimumWidth() < width)
        edit->setMinimumWidth(width);
}

void holdChars(QComboBox* combo, int chars) {
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    const QSize text(charsWidth(combo->fontMetrics(), chars), combo->fontMetrics().height());
    const int width = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, combo).width();
    if (combo->minimumWidth() < width)
        combo->setMinimumWidth(width);
}

QSize leastSize(QWidget* widget, int width) {
    QLayout* layout = widget->layout();
    if (!layout)
        return widget->minimumSizeHint().expandedTo(QSize(0, 0));
    layout->activate();
    const QSize least = layout->totalMinimumSize();
    const int w = std::max(width, least.width());
    return {w, layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(w) : least.height()};
}

void resizeAtLeast(QWidget* window, QSize design) {
    window->resize(design.expandedTo(leastSize(window, design.width())));
}

void keepAtLeast(QWidget* widget, QSize designMinimum) {
    hold(widget, Rule::AtLeast, designMinimum);
}

void fixWidth(QWidget* widget, int designWidth, int designMinHeight) {
    hold(widget, Rule::FixedWidth, QSize(designWidth, designMinHeight));
}

void fixSize(QWidget* widget, QSize design) {
    hold(widget, Rule::FixedSize, design);
}

} // namespace textroom
