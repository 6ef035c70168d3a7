#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date and time forms of the station's regional settings: the short date
// (3/06/2024) and the long time (7:00:00 AM) in which dates and times are shown
// to operators. Tests pin the forms instead of taking the computer's.
class RegionalFormat {
public:
    // The forms of the computer's regional settings.
    static RegionalFormat system();

    RegionalFormat(QString shortDateFormat, QString longTimeFormat, QLocale locale = QLocale::c());

    const QString& shortDateFormat() const { return m_shortDate; }
    const QString& longTimeFormat() const { return m_longTime; }

    QString shortDate(const QDate& date) const;
    QString longTime(const QTime& time) const;
    // The short date and, unless the time of day is 00:00:00, a blank and the
    // long time.
    QString generalDate(const QDateTime& moment) const;

    // A long time format without the time-zone names Qt puts into it ("t"
    // runs outside quotes), with the blanks around them tidied.
    static QString withoutTimeZone(const QString& format);

private:
    QString m_shortDate;
    QString m_longTime;
    QLocale m_locale;
};
