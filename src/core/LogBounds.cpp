#include "core/LogBounds.h"

#include <algorithm>

namespace logbound {

QString cut(const QString& text, qsizetype most) {
    if (text.size() <= most)
        return text;
    const auto noteFor = [&](qsizetype kept) {
        return QStringLiteral("… (cut: %1 characters)").arg(text.size() - kept);
    };
    // The note's length depends on the count it names and the count on how
    // much the note leaves of the text; what is kept only shrinks, so this
    // settles within a few rounds.
    qsizetype keep = most;
    for (;;) {
        qsizetype next = std::max<qsizetype>(0, most - noteFor(keep).size());
        if (next > 0 && text.at(next - 1).isHighSurrogate())
            --next;
        if (next == keep)
            break;
        keep = next;
    }
    return text.left(keep) + noteFor(keep);
}

} // namespace logbound
