/*
 * Writes dates and times with two patterns and a locale that are fixed at construction. system()
 * takes all three from the computer and strips the time zone from the long time first; the
 * constructor keeps its patterns as given.
 */
#include "core/RegionalFormat.h"

RegionalFormat RegionalFormat::system() {
    const QLocale locale = QLocale::system();
    return RegionalFormat(locale.dateFormat(QLocale::ShortFormat),
                          withoutTimeZone(locale.timeFormat(QLocale::LongFormat)), locale);
}

RegionalFormat::RegionalFormat(QString shortDateFormat, QString longTimeFormat, QLocale locale)
    : m_shortDate(std::move(shortDateFormat)), m_longTime(std::move(longTimeFormat)),
      m_locale(std::move(locale)) {}

QString RegionalFormat::shortDate(const QDate& date) const {
    return m_locale.toString(date, m_shortDate);
}

QString RegionalFormat::longTime(const QTime& time) const {
    return m_locale.toString(time, m_longTime);
}

QString RegionalFormat::generalDate(const QDateTime& moment) const {
    const QString date = shortDate(moment.date());
    // Midnight is compared to the millisecond, so 00:00:00.500 still gets its time part.
    return moment.time() == QTime(0, 0) ? date : date + QLatin1Char(' ') + longTime(moment.time());
}

QString RegionalFormat::withoutTimeZone(const QString& format) {
    // Each run of 't' outside quotes goes with the blanks beside it; one blank
    // stays where it stood between two other parts.
    QString out;
    bool quoted = false;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A doubled quote flips the state twice and so leaves it as it was.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t')) {
            out += c;
            continue;
        }
        while (i + 1 < n && format.at(i + 1) == QLatin1Char('t'))
            ++i;
        const bool blankBefore = out.endsWith(QLatin1Char(' '));
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        bool blankAfter = false;
        while (i + 1 < n && format.at(i + 1) == QLatin1Char(' ')) {
            ++i;
            blankAfter = true;
        }
        // With "h:mm tttt AP" the blanks on both sides are dropped and one is put back, giving
        // "h:mm AP". At either end of the format, or with a blank on one side only, none is put
        // back.
        if (blankBefore && blankAfter && !out.isEmpty() && i + 1 < n)
            out += QLatin1Char(' ');
    }
    return out.trimmed();
}
