#include "core/ui/TextRoom.h"

#include "core/LiteralText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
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

// A combo box around `contentWidth` pixels of entry, as the style sizes it.
int comboBoxWidth(const QComboBox* combo, int contentWidth) {
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    const QSize content(contentWidth, combo->fontMetrics().height());
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, combo).width();
}

// Keeps a combo box and its list as wide as their widest entry. A list is
// refilled entry by entry, so the entries are measured once, after the
// change, not once per entry.
class EntryKeeper : public QObject {
public:
    explicit EntryKeeper(QComboBox* combo) : QObject(combo), m_combo(combo) {
        onShownChange(combo->model(), this, [this] { schedule(); });
        combo->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_combo &&
            (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            schedule();
        return false;
    }

    void fit() {
        m_pending = false;
        const QFontMetrics metrics = m_combo->fontMetrics();
        int widest = 0;
        for (int i = 0; i < m_combo->count(); ++i) {
            int width = metrics.horizontalAdvance(m_combo->itemText(i));
            if (!m_combo->itemIcon(i).isNull())
                width += m_combo->iconSize().width() + 4;
            widest = std::max(widest, width);
        }
        const int box = comboBoxWidth(m_combo, widest);
        if (m_combo->minimumWidth() < box)
            m_combo->setMinimumWidth(box);

        // The list: its entries as its own delegate draws them, inside the
        // view's frame, beside its scroll bar where it has one.
        QAbstractItemView* view = m_combo->view();
        if (!view || m_combo->count() == 0)
            return;
        int list = view->sizeHintForColumn(m_combo->modelColumn());
        if (const auto* listView = qobject_cast<const QListView*>(view))
            list += 2 * listView->spacing();
        list += 2 * view->frameWidth();
        if (view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            list += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        if (view->minimumWidth() < list)
            view->setMinimumWidth(list);
    }

private:
    void schedule() {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(this, &EntryKeeper::fit, Qt::QueuedConnection);
    }

    QComboBox* m_combo;
    bool m_pending = false;
};

// Puts the cursor of a box at the start of each text the station sets, and
// the whole text on hover while the box is too narrow for it.
class BeginningKeeper : public QObject {
public:
    explicit BeginningKeeper(QLineEdit* edit) : QObject(edit), m_edit(edit) {
        // A text typed (modified, whether or not the box has the focus yet) or
        // a box with the focus: its cursor is the operator's. A text the
        // station sets clears the modified flag before this is told.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!m_edit->isModified() && !m_edit->hasFocus())
                m_edit->setCursorPosition(0);
            tip();
        });
        edit->installEventFilter(this);
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
        tip();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            tip();
        return false;
    }

private:
    void tip() {
        const QString wanted = m_edit->echoMode() == QLineEdit::Normal && !showsWhole(m_edit)
                                   ? literal::tip(m_edit->text())
                                   : QString();
        if (m_edit->toolTip() != wanted)
            m_edit->setToolTip(wanted);
    }

    QLineEdit* m_edit;
};

template <typename Kind, typename Widget> void keepOnce(Widget* widget) {
    for (QObject* child : widget->children()) {
        if (dynamic_cast<Kind*>(child))
            return;
    }
    new Kind(widget);
}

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

void onShownChange(QAbstractItemModel* model, QObject* receiver, const std::function<void()>& changed) {
    for (auto rows : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(model, rows, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver,
                     [changed](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                             roles.contains(Qt::EditRole) || roles.contains(Qt::DecorationRole))
                             changed();
                     });
}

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
    const int width = comboBoxWidth(combo, charsWidth(combo->fontMetrics(), chars));
    if (combo->minimumWidth() < width)
        combo->setMinimumWidth(width);
}

int comboWidth(const QComboBox* combo, const QString& text) {
    return comboBoxWidth(combo, combo->fontMetrics().horizontalAdvance(text));
}

void showEntriesWhole(QComboBox* combo) {
    keepOnce<EntryKeeper>(combo);
}

void showBeginning(QLineEdit* edit) {
    keepOnce<BeginningKeeper>(edit);
}

int textWidthRoom(const QLineEdit* edit) {
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 pixels free on each side of its text.
    return contents.width() - margins.left() - margins.right() - 4;
}

bool showsWhole(const QLineEdit* edit) {
    return edit->fontMetrics().horizontalAdvance(edit->displayText()) <= textWidthRoom(edit);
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
