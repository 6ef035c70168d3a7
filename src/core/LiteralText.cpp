#include "core/LiteralText.h"

#include <QList>
#include <QStringView>

namespace literal {

namespace {

// A tip whose lines are no longer than this shows each on one line, as a
// plain tip would; a longer one wraps within about as many characters
// (logical pixels of the tooltip's font), not in Qt's narrow rich-text shape.
constexpr qsizetype kOneLineChars = 80;
constexpr int kWrapWidth = 560;

bool hasLongLine(const QString& text) {
    for (QStringView line : QStringView(text).split(u'\n'))
        if (line.size() > kOneLineChars)
            return true;
    return false;
}

} // namespace

QString tip(const QString& text) {
    if (text.isEmpty())
        return QString();
    // Escaped inside a rich frame: Qt shows it as rich text, whose only markup
    // is the frame itself.
    const QString escaped = text.toHtmlEscaped();
    if (!hasLongLine(text))
        return QStringLiteral("<qt style=\"white-space:pre\">") + escaped + QStringLiteral("</qt>");
    return QStringLiteral("<qt><table width=\"%1\"><tr><td style=\"white-space:pre-wrap\">").arg(kWrapWidth) +
           escaped + QStringLiteral("</td></tr></table></qt>");
}

QString shownPath(const QString& path) {
    if (path.size() <= kShownPathChars)
        return path;
    // Half of what is left beside the "…" for each end, the end taking the
    // odd one: a file's own name is at its end.
    qsizetype head = (kShownPathChars - 1) / 2;
    qsizetype tail = kShownPathChars - 1 - head;
    // A character outside the BMP is two code units: never cut between them.
    if (path.at(head - 1).isHighSurrogate())
        --head;
    if (path.at(path.size() - tail).isLowSurrogate())
        --tail;
    return path.left(head) + QChar(0x2026) + path.right(tail);
}

} // namespace literal
