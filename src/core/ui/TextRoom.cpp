#include "core/ui/TextRoom.h"

#include "core/LiteralText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

namespace textroom {

namespace {

const QChar kEllipsis(0x2026);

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

// The room the styles of Qt give the entry a combo box shows: its edit
// field less a pixel each side, and less the icon where the entry has one.
int comboTextRoom(const QStyle* style, const QStyleOptionComboBox& box, const QWidget* widget) {
    int room =
        style->subControlRect(QStyle::CC_ComboBox, &box, QStyle::SC_ComboBoxEditField, widget).width() - 2;
    if (!box.currentIcon.isNull())
        room -= box.iconSize.width() + 4;
    return std::max(room, 0);
}

// A combo box around `contentWidth` pixels of entry, as the style sizes it.
int comboBoxWidth(const QComboBox* combo, int contentWidth) {
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    const QSize content(contentWidth, combo->fontMetrics().height());
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, combo).width();
}

// Draws the entry a combo box shows as the room of its box allows, cut with
// an ellipsis where it does not fit, as a label of stored text is; the style
// of the application does the rest.
class ElidingComboStyle : public QProxyStyle {
public:
    ElidingComboStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (element != CE_ComboBoxLabel || !box || box->editable) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionComboBox shown(*box);
        shown.currentText =
            box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, comboTextRoom(this, *box, widget));
        QProxyStyle::drawControl(element, &shown, painter, widget);
    }
};

// Keeps a combo box and its list as wide as their widest entry. A list is
// refilled entry by entry, so the entries are measured once, after the
// change, not once per entry.
class EntryKeeper : public QObject {
public:
    // `chars` 0: no bound.
    explicit EntryKeeper(QComboBox* combo, int chars = 0) : QObject(combo), m_combo(combo), m_chars(chars) {
        onShownChange(combo->model(), this, [this] { schedule(); });
        connect(combo, &QComboBox::currentTextChanged, this, [this] { tip(); });
        combo->installEventFilter(this);
        bound();
        fit();
    }

    void setChars(int chars) {
        m_chars = chars;
        bound();
        schedule();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Past its own destructor a box is no longer one: left alone.
        if (watched != m_combo || !qobject_cast<QComboBox*>(watched))
            return false;
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            schedule();
        if (event->type() == QEvent::Resize || event->type() == QEvent::ToolTip)
            tip();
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
        if (m_chars > 0)
            widest = std::min(widest, charsWidth(metrics, m_chars));
        const int box = comboBoxWidth(m_combo, widest);
        if (m_combo->minimumWidth() < box)
            m_combo->setMinimumWidth(box);
        tip();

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

    // A bounded box asks nothing for its entries' own widths: its room does;
    // an entry longer than its room shows its beginning and an ellipsis.
    void bound() {
        if (m_chars <= 0)
            return;
        m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_combo->setMinimumContentsLength(0);
        if (!m_style) {
            m_style = new ElidingComboStyle;
            m_style->setParent(this);
            m_combo->setStyle(m_style);
        }
    }

    // The whole entry on hover while the box cuts it: measured in the room
    // the entry is drawn in, so the tip comes exactly with the "…".
    void tip() {
        if (m_chars <= 0)
            return;
        const QString text = m_combo->currentText();
        QStyleOptionComboBox box;
        box.initFrom(m_combo);
        box.editable = m_combo->isEditable();
        box.frame = m_combo->hasFrame();
        box.currentText = text;
        box.currentIcon = m_combo->itemIcon(m_combo->currentIndex());
        box.iconSize = m_combo->iconSize();
        const bool cut =
            m_combo->fontMetrics().horizontalAdvance(text) > comboTextRoom(m_combo->style(), box, m_combo);
        const QString wanted = cut ? literal::tip(text) : QString();
        if (m_combo->toolTip() != wanted)
            m_combo->setToolTip(wanted);
    }

    QComboBox* m_combo;
    int m_chars = 0;
    bool m_pending = false;
    QStyle* m_style = nullptr;
};

// Puts the cursor of a box at the start of each text the station sets, and
// the whole text on hover while the box is too narrow for it. A text cut by
// the box ends in "…" there while the operator is not in the box; left, the
// box shows the beginning again.
class BeginningKeeper : public QObject {
public:
    explicit BeginningKeeper(QLineEdit* edit) : QObject(edit), m_edit(edit) {
        m_mark = new QLabel(QString(kEllipsis), edit);
        m_mark->setObjectName(QStringLiteral("CutMark"));
        m_mark->setTextFormat(Qt::PlainText);
        m_mark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        // It covers the end of the text it marks, from the last letter shown
        // whole to the edge where the box cuts its text.
        m_mark->setAutoFillBackground(true);
        m_mark->setBackgroundRole(QPalette::Base);
        m_mark->setForegroundRole(QPalette::Text);
        m_mark->hide();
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
        // A box being destroyed is still told of events (the focus leaving
        // it), when it is a box no longer.
        if (watched != m_edit || !qobject_cast<QLineEdit*>(watched))
            return false;
        switch (event->type()) {
        case QEvent::FocusOut:
            if (!m_edit->hasFocus() && !showsWhole(m_edit))
                m_edit->setCursorPosition(0);
            tip();
            break;
        case QEvent::FocusIn:
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
        case QEvent::ReadOnlyChange:
            tip();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void tip() {
        const bool cut = m_edit->echoMode() == QLineEdit::Normal && !showsWhole(m_edit);
        const QString wanted = cut ? literal::tip(m_edit->text()) : QString();
        if (m_edit->toolTip() != wanted)
            m_edit->setToolTip(wanted);
        // The operator in the box reads it scrolled as typed, unmarked.
        const bool marked = cut && !m_edit->hasFocus() && m_edit->cursorPosition() == 0;
        if (marked)
            placeMark();
        // Its own flag, not whether it is seen: a box not shown yet (a row
        // being built, a window hidden) shows nothing, and a mark left on
        // would come into sight with the box, wherever the box then cuts.
        if (m_mark->isHidden() == marked)
            m_mark->setVisible(marked);
    }

    // Over the end of the text as the box draws it: from the end of the
    // last letter that fits before "…" to the edge where the box clips its
    // text, so that no part of a cut letter is seen beside the mark.
    void placeMark() {
        QStyleOptionFrame opt;
        opt.initFrom(m_edit);
        opt.lineWidth =
            m_edit->hasFrame() ? m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, m_edit) : 0;
        const QRect clip = m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, m_edit) -
                           m_edit->textMargins();
        const QFontMetrics metrics = m_edit->fontMetrics();
        // QLineEdit keeps 2 pixels free on each side of its text, and sets
        // its line where its vertical alignment puts it.
        constexpr int kMargin = 2;
        const int lineHeight = std::max(metrics.boundingRect(m_edit->text()).height(), metrics.height());
        int lineTop = clip.top() + (clip.height() - lineHeight + 1) / 2;
        if (m_edit->alignment() & Qt::AlignTop)
            lineTop = clip.top() + 1;
        else if (m_edit->alignment() & Qt::AlignBottom)
            lineTop = clip.bottom() + 1 - lineHeight - 1;
        // The longest beginning that leaves room for "…" after it.
        const QString text = m_edit->text();
        const int room = clip.width() - 2 * kMargin - metrics.horizontalAdvance(kEllipsis);
        qsizetype fits = 0;
        for (qsizetype more = text.size(); fits < more;) {
            const qsizetype mid = (fits + more + 1) / 2;
            if (metrics.horizontalAdvance(text.left(mid)) <= room)
                fits = mid;
            else
                more = mid - 1;
        }
        const int kept = metrics.horizontalAdvance(text.left(fits));
        const int left = std::min(clip.left() + kMargin + kept, clip.right());
        m_mark->setFont(m_edit->font());
        // The line's height only: above and below it the box may draw its
        // frame's shading, which the mark must not cover either.
        m_mark->setGeometry(left, lineTop, clip.right() + 1 - left, lineHeight);
        m_mark->raise();
    }

    QLineEdit* m_edit;
    QLabel* m_mark = nullptr;
};

// A text longer than this never fits a label's lines: only its beginning is
// laid out, so a message of any size costs a label no more than this.
constexpr qsizetype kLaidOutChars = 4096;

// The lines a label shows of a text in `width` pixels: at most `maxLines`,
// broken between words where they can be, else anywhere; the last one cut
// with an ellipsis where the text goes on.
struct LaidOut {
    QStringList lines;
    bool whole = true;
};

LaidOut layOut(const QString& raw, const QFont& font, int width, int maxLines) {
    LaidOut out;
    if (raw.isEmpty())
        return out;
    QString text = raw.left(kLaidOutChars);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    width = std::max(width, 1);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qsizetype consumed = 0;
    qsizetype lastStart = 0;
    while (out.lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
        QString part = text.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        out.lines << part;
    }
    layout.endLayout();
    // Blanks and line breaks left over show nothing.
    qsizetype end = text.size();
    while (end > consumed && text.at(end - 1).isSpace())
        --end;
    out.whole = consumed >= end && text.size() == raw.size();
    if (!out.whole && !out.lines.isEmpty()) {
        QString rest = text.mid(lastStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        // Cut within the line, so the ellipsis shows that more follows.
        const QFontMetrics metrics(font);
        QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
        if (cut == rest)
            cut = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
        out.lines.last() = cut;
    }
    return out;
}

// Draws a label's text as its room allows, keeps its room, and puts the
// whole text on hover while it is cut.
class LabelKeeper : public QObject {
public:
    LabelKeeper(QLabel* label, int chars, int lines)
        : QObject(label), m_label(label), m_chars(std::max(chars, 1)), m_lines(std::max(lines, 1)) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        if (m_lines > 1 && !(label->alignment() & Qt::AlignTop))
            label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
        label->installEventFilter(this);
        hold();
        tip();
    }

    void set(int chars, int lines) {
        m_chars = std::max(chars, 1);
        m_lines = std::max(lines, 1);
        hold();
        tip();
        m_label->update();
    }

    bool whole() { return laidOut().whole; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Past its own destructor a label is no longer one: left alone.
        if (watched != m_label || !qobject_cast<QLabel*>(watched))
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            paint();
            // A text set since the last look is known by now.
            tip();
            return true;
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Show:
            hold();
            tip();
            break;
        case QEvent::Resize:
        case QEvent::ToolTip:
            tip();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QRect textRect() const {
        const int m = m_label->margin();
        return m_label->contentsRect().adjusted(m, m, -m, -m);
    }

    const LaidOut& laidOut() {
        const QString text = m_label->text();
        const int width = textRect().width();
        const QFont font = m_label->font();
        if (!m_valid || text != m_text || width != m_width || font != m_font) {
            m_laidOut = layOut(text, font, width, m_lines);
            m_text = text;
            m_width = width;
            m_font = font;
            m_valid = true;
        }
        return m_laidOut;
    }

    void hold() {
        const QFontMetrics metrics = m_label->fontMetrics();
        const QMargins frame = m_label->contentsMargins();
        const int m = 2 * m_label->margin();
        const int width = charsWidth(metrics, m_chars) + frame.left() + frame.right() + m;
        const int height =
            metrics.height() + (m_lines - 1) * metrics.lineSpacing() + frame.top() + frame.bottom() + m;
        // The least the window must give it is the room, whatever the text
        // needs: a longer text takes more only where the window has it.
        if (m_label->minimumWidth() != width)
            m_label->setMinimumWidth(width);
        if (m_label->minimumHeight() != height || m_label->maximumHeight() != height)
            m_label->setFixedHeight(height);
    }

    void tip() {
        const QString wanted = whole() ? QString() : literal::tip(m_label->text());
        if (m_label->toolTip() != wanted)
            m_label->setToolTip(wanted);
    }

    void paint() {
        QPainter painter(m_label);
        if (m_label->frameShape() != QFrame::NoFrame) {
            // The frame as QFrame draws it.
            QStyleOptionFrame frame;
            frame.initFrom(m_label);
            frame.frameShape = m_label->frameShape();
            frame.rect = m_label->frameRect();
            switch (m_label->frameShape()) {
            case QFrame::Box:
            case QFrame::HLine:
            case QFrame::VLine:
            case QFrame::StyledPanel:
            case QFrame::Panel:
                frame.lineWidth = m_label->lineWidth();
                frame.midLineWidth = m_label->midLineWidth();
                break;
            default:
                frame.lineWidth = m_label->frameWidth();
                break;
            }
            if (m_label->frameShadow() == QFrame::Sunken)
                frame.state |= QStyle::State_Sunken;
            else if (m_label->frameShadow() == QFrame::Raised)
                frame.state |= QStyle::State_Raised;
            m_label->style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, m_label);
        }
        const LaidOut& shown = laidOut();
        if (shown.lines.isEmpty())
            return;
        QStyleOption option;
        option.initFrom(m_label);
        const Qt::Alignment align = QStyle::visualAlignment(m_label->layoutDirection(), m_label->alignment());
        m_label->style()->drawItemText(&painter, textRect(), int(align), option.palette, m_label->isEnabled(),
                                       shown.lines.join(QLatin1Char('\n')), m_label->foregroundRole());
    }

    QLabel* m_label;
    int m_chars;
    int m_lines;
    bool m_valid = false;
    QString m_text;
    int m_width = 0;
    QFont m_font;
    LaidOut m_laidOut;
};

// Keeps a date box as wide as its widest date.
class DateKeeper : public QObject {
public:
    explicit DateKeeper(QDateTimeEdit* edit) : QObject(edit), m_edit(edit) {
        edit->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_edit && qobject_cast<QDateTimeEdit*>(watched) &&
            (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
             event->type() == QEvent::LocaleChange))
            QMetaObject::invokeMethod(this, &DateKeeper::fit, Qt::QueuedConnection);
        return false;
    }

    void fit() {
        const QFontMetrics metrics = m_edit->fontMetrics();
        const QLocale locale = m_edit->locale();
        const QString format = m_edit->displayFormat();
        auto shown = [&](const QDateTime& at) {
            return metrics.horizontalAdvance(locale.toString(at, format) + QLatin1Char(' '));
        };
        // What the box adds around the text Qt measures it by.
        const int measured = std::max(shown(m_edit->minimumDateTime()), shown(m_edit->maximumDateTime()));
        const int around = m_edit->sizeHint().width() - measured;
        // Every day of a leap year: each weekday and month name, each day of the month.
        int widest = measured;
        const QTime time = m_edit->time();
        for (QDate day(2028, 1, 1); day.year() == 2028; day = day.addDays(1))
            widest = std::max(widest, shown(QDateTime(day, time)));
        const int width = widest + around;
        if (m_edit->minimumWidth() < width)
            m_edit->setMinimumWidth(width);
    }

private:
    QDateTimeEdit* m_edit;
};

// Shows the whole text of an item on hover where its cell cuts it (the
// view ends it in "…"), unless the item has a tip of its own.
class ItemTipKeeper : public QObject {
public:
    explicit ItemTipKeeper(QAbstractItemView* view) : QObject(view), m_view(view) {
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !qobject_cast<QAbstractItemView*>(m_view) ||
            watched != m_view->viewport())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        // The part of the cell in sight, against what the item needs whole.
        const QRect cell = m_view->visualRect(index).intersected(m_view->viewport()->rect());
        if (text.isEmpty() || m_view->sizeHintForIndex(index).width() <= cell.width())
            return false;
        QToolTip::showText(help->globalPos(), literal::tip(text), m_view->viewport(), cell);
        return true;
    }

private:
    QAbstractItemView* m_view;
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

void holdEntries(QComboBox* combo, int chars) {
    for (QObject* child : combo->children()) {
        if (auto* keeper = dynamic_cast<EntryKeeper*>(child)) {
            keeper->setChars(chars);
            return;
        }
    }
    new EntryKeeper(combo, chars);
}

void showBeginning(QLineEdit* edit) {
    keepOnce<BeginningKeeper>(edit);
}

void showDatesWhole(QDateTimeEdit* edit) {
    keepOnce<DateKeeper>(edit);
}

void tipCutItems(QAbstractItemView* view) {
    keepOnce<ItemTipKeeper>(view);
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

void showBeginning(QLabel* label, int chars, int lines) {
    for (QObject* child : label->children()) {
        if (auto* keeper = dynamic_cast<LabelKeeper*>(child)) {
            keeper->set(chars, lines);
            return;
        }
    }
    new LabelKeeper(label, chars, lines);
}

bool showsWhole(const QLabel* label) {
    for (QObject* child : label->children()) {
        if (auto* keeper = dynamic_cast<LabelKeeper*>(child))
            return keeper->whole();
    }
    const QSize hint = label->sizeHint();
    return label->width() >= hint.width() && label->height() >= hint.height();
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
