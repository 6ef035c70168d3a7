#include "core/LiteralText.h"

namespace literal {

QString tip(const QString& text) {
    if (text.isEmpty())
        return QString();
    // Escaped inside a rich frame: Qt shows it as rich text, whose only markup
    // is the frame itself.
    return QStringLiteral("<qt style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</qt>");
}

} // namespace literal
