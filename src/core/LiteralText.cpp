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

// A box wraps its text only where a line may break: a run without a blank
// wider than the box (a name of hundreds of letters) would be clipped. Such a
// run may break after every kBoxRunChars characters, at an invisible space.
constexpr qsizetype kBoxRunChars = 40;

void appendBreakable(QString& out, QStringView line) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run >= kBoxRunChars && !c.isHighSurrogate() && i + 1 < line.size() && !line.at(i + 1).isSpace()) {
            out += QChar(0x200B);
            run = 0;
        }
    }
}

// What ends a line of a box's text. A label breaks at the Unicode line and
// paragraph separators as it does at a line feed, and a reader of the log
// takes the others for line ends: each counts towards kBoxLines.
bool endsALine(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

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

QString boxText(const QString& text, const QString& lead) {
    QString out = lead;
    bool cut = false;
    qsizetype at = 0;
    for (int line = 0; at <= text.size(); ++line) {
        if (line == kBoxLines) {
            cut = at < text.size();
            break;
        }
        qsizetype end = at;
        while (end < text.size() && !endsALine(text.at(end)))
            ++end;
        if (line > 0)
            out += QLatin1Char('\n');
        qsizetype keep = end - at;
        if (keep > kBoxLineChars) {
            keep = kBoxLineChars - 1;
            // A character outside the BMP is two code units: never cut between them.
            if (text.at(at + keep - 1).isHighSurrogate())
                --keep;
        }
        appendBreakable(out, QStringView(text).mid(at, keep));
        if (keep < end - at) {
            out += QChar(0x2026);
            cut = true;
        }
        if (end == text.size())
            break;
        at = end + (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1);
    }
    if (cut)
        out += QStringLiteral("\n(cut: the whole text is %1 characters long)").arg(text.size());
    return out;
}

} // namespace literal
