#include "support/ShownText.h"

#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

QString shownText(const QLabel* label) {
    if (!label)
        return QString();
    const auto* document = label->findChild<const QTextDocument*>();
    if (!document)
        return label->text();
    // The characters laid out: frames mark where a table begins and ends,
    // and show nothing.
    QString shown;
    for (QChar c : document->toRawText()) {
        switch (c.unicode()) {
        case 0xfdd0: // the beginning of a frame
        case 0xfdd1: // its end
            break;
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            shown += QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            shown += QLatin1Char(' ');
            break;
        default:
            shown += c;
        }
    }
    return shown;
}

QString shownTipNow() {
    if (!QToolTip::isVisible())
        return QString();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String("qtooltip_label"))
            return shownText(qobject_cast<QLabel*>(w));
    }
    return QString();
}

QString shownTip(const QString& tip) {
    if (tip.isEmpty())
        return QString();
    QToolTip::showText(QPoint(0, 0), tip);
    const QString shown = shownTipNow();
    QToolTip::hideText();
    return shown;
}

QString hoverAt(QWidget* widget, QPoint at) {
    // A tip going away lingers a moment: gone first, so that what shows
    // after the hover is the hover's.
    QToolTip::hideText();
    if (!waitUntil([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(an earlier tip stays)");
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    const QString shown = shownTipNow();
    QToolTip::hideText();
    return shown;
}

QString hoverOver(QWidget* widget) {
    return hoverAt(widget, widget->rect().center());
}

QString hoverOver(QAbstractItemView* view, const QModelIndex& index) {
    return hoverAt(view->viewport(), view->visualRect(index).center());
}
