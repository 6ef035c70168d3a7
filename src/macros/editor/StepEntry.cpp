/*
 * Turns what is typed or chosen on the step entry pages into corrected values, command and display
 * texts, changes to a macro's step list, and pick lists. The functions keep no state between
 * calls. The limits and the delay read typed text through leadingNumber, so letters after a number
 * do not reject it. The database readers share eachRow, which treats a failing query as one
 * without rows, so their callers get default or empty results rather than an error.
 */
#include "macros/editor/StepEntry.h"

#include "core/NumericText.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace stepentry {

namespace {

// Runs a bound query and hands every row to `row`. A table a neighbouring
// subsystem has not created yet reads as an empty one.
template <typename Row>
void eachRow(const QSqlDatabase& db, const QString& sql, const QVariantList& values, Row row) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        return;
    while (q.next())
        row(q);
}

// Entry n sits at index n - 1; presetsOfArea and channelsOfArea rely on that when they overwrite
// an entry by its number.
PickList numbered(int last) {
    PickList list;
    list.reserve(last);
    for (int n = 1; n <= last; ++n)
        list.append({QString::number(n), n});
    return list;
}

// A single-precision total written as the runtime writes a Single: at most
// seven significant digits, no exponent, no trailing zeros.
QString singleText(float value) {
    // log10 of zero is minus infinity, which has no int value, so zero leaves first.
    if (value == 0)
        return QStringLiteral("0");
    const double v = double(value);
    // Digits before the point, at least 1. 1234.5 has 4, which leaves 3 decimals: "1234.500",
    // trimmed to "1234.5". 0.05 would give -1 and is raised to 1, so it gets 6 decimals.
    const int intDigits = std::max(1, int(std::floor(std::log10(std::fabs(v)))) + 1);
    QString text = QString::number(v, 'f', std::max(0, 7 - intDigits));
    // Without a point the zeros belong to the whole number: -36000000 must keep them.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative total rounds to "-0.000000", which the trimming leaves as "-0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

QString presetFadeTooLongMessage() {
    return QStringLiteral("Fade times can not exceed 1000 secs");
}

std::optional<QString> limitPresetFade(const QString& text) {
    if (leadingNumber(text) > kMaxPresetFade)
        return QStringLiteral("1000");
    return std::nullopt;
}

QString limitChannelFade(const QString& text) {
    const double v = leadingNumber(text);
    if (v > 255)
        return QStringLiteral("255");
    if (v < 0)
        return QStringLiteral("0");
    return text;
}

QString limitLevel(const QString& text) {
    double v = leadingNumber(text);
    if (v < 0)
        v = 0;
    else if (v > 100)
        v = 100;
    return macroline::numberText(v);
}

QString delayTooLongMessage() {
    return QStringLiteral("You can not enter a total delay time longer than 99 hours\r\n"
                          "Please break your required delay into smaller multiples");
}

std::optional<DelayEntry> enterDelay(const QString& hours, const QString& minutes, const QString& seconds) {
    // The sum is narrowed to float before the limit is checked, and the boxes, display and command
    // come from that same float. 1, 30 and 15.5 give 5415.5. Near the limit floats lie 1/32 apart,
    // so 356400.01 becomes 356400 and passes.
    const float total =
        float(leadingNumber(hours) * 3600.0 + leadingNumber(minutes) * 60.0 + leadingNumber(seconds));
    if (double(total) > kMaxDelay)
        return std::nullopt;
    DelayEntry entry;
    entry.boxes = macroline::splitDelay(double(total));
    entry.display = macroline::delayDisplay(entry.boxes);
    entry.command = macroline::kDelayTag + singleText(total);
    return entry;
}

QString channelEntryDisplay(const QString& areaText, const QString& channelText, const QString& levelText,
                            const QString& fadeText) {
    QString out = leadingNumber(areaText) > 0 ? QStringLiteral("Area ") + areaText + QStringLiteral(", ")
                                              : areaText + QStringLiteral(", ");
    out += leadingNumber(channelText) > 0 ? QStringLiteral("Channel ") + channelText : channelText;
    out += QStringLiteral(" to ") + levelText + QStringLiteral("%");
    // Here the whole trimmed text must be a number, not just its start: "2" reads "2.0sec", while
    // "2x" is put in as typed.
    bool number = false;
    const double fade = fadeText.trimmed().toDouble(&number);
    out += QStringLiteral(" over ") + (number ? QString::number(fade, 'f', 1) : fadeText) +
           QStringLiteral("sec");
    return out;
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

int insertSteps(MacroSteps& steps, int selectedPosition, const MacroSteps& added) {
    // With five steps, position 3 gives index 2, so the new steps push the third one down. 0 or a
    // position past the end appends.
    int at = selectedPosition >= 1 && selectedPosition <= steps.size() ? selectedPosition - 1 : steps.size();
    const int first = at;
    for (const MacroStep& s : added)
        steps.insert(at++, s);
    return first;
}

bool moveStep(MacroSteps& steps, int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= steps.size() || to >= steps.size())
        return false;
    // Taking the step out first shifts the later ones down by one. In A B C D, moving 1 to 3
    // leaves A C D and then gives A C D B; moving 3 to 1 gives A D B C.
    const MacroStep moved = steps.takeAt(from);
    steps.insert(to, moved);
    return true;
}

PickList presetsOfArea(const QSqlDatabase& db, int area) {
    PickList list = numbered(96);
    eachRow(db, QStringLiteral("SELECT Preset, PresetName FROM PresetNames WHERE Area = ?"), {area},
            [&](QSqlQuery& q) {
                bool ok = false;
                const int preset = q.value(0).toInt(&ok);
                // The number becomes a list index, so values outside 1 to 96 must be dropped here.
                // When two rows name the same preset, the one read last stays.
                if (!ok || preset < 1 || preset > 96)
                    return;
                list[preset - 1].text = QString::number(preset) + QLatin1Char(' ') + q.value(1).toString();
            });
    return list;
}

PickList channelsOfArea(const QSqlDatabase& db, int area) {
    PickList list = numbered(255);
    eachRow(db, QStringLiteral("SELECT Channel, Channelname FROM AreaChannels WHERE Area = ?"), {area},
            [&](QSqlQuery& q) {
                bool ok = false;
                const int channel = q.value(0).toInt(&ok);
                if (!ok || channel < 1 || channel > 255)
                    return;
                list[channel - 1].text = QString::number(channel) + QLatin1Char(' ') + q.value(1).toString();
            });
    return list;
}

QList<LightBoxRow> lightBoxRows(const QSqlDatabase& db, int box) {
    QList<LightBoxRow> rows(3);
    int k = 0;
    // Runs parallel to `rows`: channels[i] is the key of rows[i]. It gets at most three entries,
    // which keeps the second loop within the three rows.
    QList<QVariant> channels;
    eachRow(db,
            QStringLiteral("SELECT Channel, ChannelDesc FROM StrandelLightBox WHERE StrandelBoxNumber = ? "
                           "ORDER BY Channel"),
            {box}, [&](QSqlQuery& q) {
                if (k < 3) {
                    rows[k].channel = q.value(0).toString();
                    rows[k].description = q.value(1).toString();
                    channels.append(q.value(0));
                }
                ++k;
            });
    for (int i = 0; i < channels.size(); ++i) {
        // The cast lets one test drop empty levels whether they are stored as text or as numbers.
        eachRow(db,
                QStringLiteral("SELECT l.StrandelChannelLevel_ID, l.ChannelLevelDesc "
                               "FROM StrandelLightBox b JOIN StrandelChannelLevels l "
                               "ON b.StrandelLightBox_ID = l.StrandelLightBox_ID "
                               "WHERE l.ChannelLevel IS NOT NULL AND CAST(l.ChannelLevel AS TEXT) <> '' "
                               "AND b.Channel = ? AND b.StrandelBoxNumber = ? "
                               "ORDER BY l.StrandelChannelLevel_ID"),
                {channels.at(i), box}, [&](QSqlQuery& q) {
                    rows[i].levels.append({q.value(1).toString(), q.value(0).toLongLong()});
                });
    }
    return rows;
}

std::optional<EmailPreview> emailPreview(const QSqlDatabase& db, const QString& name) {
    std::optional<EmailPreview> found;
    eachRow(db, QStringLiteral("SELECT Receipients, Subject, Message FROM Emails WHERE EmailName = ?"),
            {name}, [&](QSqlQuery& q) {
                // eachRow cannot be stopped early, so further rows of the same name are read and
                // ignored.
                if (!found)
                    found = EmailPreview{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
            });
    return found;
}

} // namespace stepentry
