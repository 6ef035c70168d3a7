/*
 * Runs one or more roll calls in a single window: it sends requests to the devices, collects their
 * version replies and acts on the silent ones. RollCall prepares a results database from a
 * template and adds its devices to the grid; from then on the grid is the working state, and the
 * databases keep the record. Each timer tick sends at most one request, and Response fills in the
 * version, which takes the row out of the walk. Once no row is waiting, RollcallActions counts the
 * silent devices in each results file, mails or runs a macro, and closes the window. The ended
 * flag is set before closing, so late replies, ticks and new starts change nothing.
 */
#include "devices/RollCallProgressForm.h"

#include "core/Station.h"
#include "core/ui/ColumnFit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The order must match the heading labels, the widths and the list of cells RollCall builds for a
// row. Columns from CodeColumn on are left aligned, so a new column's position decides that too.
enum Column { NameColumn, DeviceColumn, CodeColumn, BoxColumn, TriesColumn, VersionColumn };
// The results file a grid row writes to, kept on its name cell.
constexpr int kPathRole = Qt::UserRole + 1;

// A connection of its own to one results file for the span of one change.
class ResultsFile {
public:
    explicit ResultsFile(const QString& path)
        : m_name(QStringLiteral("rollcall-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        // Qt keeps connections in one registry under their names, and adding a name again replaces
        // the earlier connection. The UUID in the name lets several of these objects exist at
        // once.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // SQLite creates an empty database when asked to open a missing file, so the file must
        // exist before open is tried. When it is missing no driver error arises, and error() falls
        // back to its own text.
        m_open = QFileInfo::exists(path) && db.open();
        if (!m_open)
            m_error = db.lastError().text();
    }
    ~ResultsFile() {
        {
            // The handle lives in its own block because removeDatabase expects no copy of the
            // connection to be in use. Callers owe the same: a handle or query taken from here has
            // to be gone before this object is destroyed, which declaring it after the object
            // ensures.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QString error() const {
        return m_error.isEmpty() ? QStringLiteral("the file cannot be opened") : m_error;
    }
    // The false argument looks the connection up without trying to open it again.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Values bind by position to the question marks. If prepare fails, the statement is not run
    // and that error is kept. The query is moved to the caller through out even on failure, so
    // check the result before reading rows.
    bool exec(const QString& sql, const QVariantList& values, QSqlQuery* out = nullptr) {
        QSqlQuery q(db());
        bool ok = q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok)
            m_error = q.lastError().text();
        if (out)
            *out = std::move(q);
        return ok;
    }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

// A cell read as a hex number, -1 when it is not one.
int hexValue(const QString& text) {
    // Blanks around the text are allowed: " 5C " gives 92. Text that is empty or not hex gives -1,
    // which no device code of zero or more can match.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 16);
    return ok ? v : -1;
}

// Upper-case digits without padding: 26 becomes "1A" and 5 stays "5".
QString hex(int v) {
    return QString::number(v, 16).toUpper();
}

} // namespace

RollCallProgressForm::RollCallProgressForm(Station& station, RollCallRunHooks hooks, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_hooks(std::move(hooks)),
      m_grid(new QTableWidget(this)), m_names(new QListWidget(this)) {
    setObjectName(QStringLiteral("RollCallProgressForm"));
    setWindowTitle(QStringLiteral("RollCall in Progress"));
    // Closing the window also deletes it, so the object has to be created with new and not used
    // after the run.
    setAttribute(Qt::WA_DeleteOnClose);
    m_grid->setObjectName(QStringLiteral("RollCallFlexGrid"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // The columns must exist before the labels are set and the heading items are aligned below.
    m_grid->setColumnCount(6);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("RollCall Name"), QStringLiteral("Device"),
                                       QStringLiteral("Device_ID"), QStringLiteral("Box"),
                                       QStringLiteral("Tries Left"), QStringLiteral("Version")});
    const int widths[] = {133, 133, 63, 63, 63, 63};
    for (int c = 0; c < 6; ++c) {
        m_grid->setColumnWidth(c, widths[c]);
        if (c >= CodeColumn)
            m_grid->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    columnfit::fitHeadings(m_grid->horizontalHeader());
    // This list is never displayed; it records which roll calls are in the run, with the results
    // path stored on each entry.
    m_names->setObjectName(QStringLiteral("Rollcalllistbox"));
    m_names->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    resize(560, 300);

    m_timer.setObjectName(QStringLiteral("RollcallTimer"));
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &RollCallProgressForm::RollcallTimer_Timer);
    // The timer runs from construction. If the grid is still empty at the first tick the run ends
    // at once, so the first RollCall should follow without returning to the event loop for long.
    m_timer.start();
}

QString RollCallProgressForm::resultsFileName(const QString& rollCallName) {
    // Two roll calls must never share a file: every character a plain name
    // does not hold is written as the %XX of its UTF-8 bytes, "%" among them,
    // so the file name gives back exactly one roll-call name. Plain names keep
    // the files they always had.
    QString name;
    // Walking whole code points keeps a character outside the basic plane in one piece instead of
    // two surrogates. For example "A/B" becomes "A%2FB.db", while an accented letter counts as a
    // letter and stays as it is.
    for (const char32_t c : QStringView(rollCallName).toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U' ' || c == U'-' || c == U'_') {
            name += QString::fromUcs4(&c, 1);
            continue;
        }
        // The cast to uchar keeps bytes above 7F from turning negative, and the padding gives two
        // digits each time, so a tab is written "%09".
        for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
            name += QLatin1Char('%') +
                    QString::number(uchar(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    // No other name is written as a lone "%".
    if (name.isEmpty())
        name = QStringLiteral("%");
    return name + QStringLiteral(".db");
}

QString RollCallProgressForm::resultsPath(const QString& rollCallName) const {
    return m_station.folder().path(QStringLiteral("rollcalls/") + resultsFileName(rollCallName));
}

void RollCallProgressForm::report(const QString& origin, const QString& text) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(origin, QString(), QString(), monitor.nowStamp(), text, QString(), QString(),
                           QString(), QString());
}

bool RollCallProgressForm::RollCall(const QString& rollCallName, QString* error) {
    // Every failed start goes through here: it is reported to the monitor, copied to error when
    // the caller gave one, and answered with false.
    const auto fail = [&](const QString& why) {
        const QString text = QStringLiteral("RollCall '%1' not started: %2").arg(rollCallName, why);
        report(QStringLiteral("ERROR ***"), text);
        if (error)
            *error = text;
        return false;
    };
    if (m_ended)
        return fail(QStringLiteral("the run is ending"));
    // Copying the template again would throw away the answers already in
    // the file of this run.
    for (int i = 0; i < m_names->count(); ++i)
        if (m_names->item(i)->text().compare(rollCallName, Qt::CaseInsensitive) == 0) {
            // The repeat counts as success for the caller, with error left untouched, and the run
            // in progress goes on. The comparison ignores case, so "night" is refused while
            // "Night" runs.
            report(QStringLiteral("Warning **"),
                   QStringLiteral("RollCall '%1' is already running; started again is ignored")
                       .arg(rollCallName));
            return true;
        }

    const QString path = resultsPath(rollCallName);
    const QString templatePath = m_station.folder().rollCallTemplate();
    if (!QFileInfo::exists(templatePath))
        return fail(QStringLiteral("template %1 is missing").arg(QDir::toNativeSeparators(templatePath)));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(path)));
    // A copy under another name first, so a failed copy leaves no half file
    // under the results name.
    const QString part = path + QStringLiteral(".part");
    // A leftover from an interrupted start would make the copy fail, because QFile::copy does not
    // overwrite.
    QFile::remove(part);
    if (!QFile::copy(templatePath, part)) {
        QFile::remove(part);
        return fail(QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(path)));
    }
    // The copy takes over the template's permissions, so a read-only template would otherwise give
    // a results file that cannot be written.
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::rename does not replace an existing file, so the results of the previous run are
    // removed first. This happens only after the new copy is complete.
    if ((QFileInfo::exists(path) && !QFile::remove(path)) || !QFile::rename(part, path)) {
        QFile::remove(part);
        return fail(QStringLiteral("%1 cannot be written").arg(QDir::toNativeSeparators(path)));
    }

    // The inner joins leave out entries whose device type is unknown or whose device and box are
    // no longer installed. The order by RollCall_ID becomes the order of the grid rows and so of
    // the requests.
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral(
        "SELECT t.Device, t.DeviceOpCode, r.Boxnumber, d.Description FROM RollCall r "
        "INNER JOIN DeviceTypes t ON t.Device_ID = r.Device_ID "
        "INNER JOIN DevicesInstalled d ON d.Device_ID = r.Device_ID AND d.BoxNumber = r.Boxnumber "
        "WHERE r.RollCallName = ? ORDER BY r.RollCall_ID"));
    q.addBindValue(rollCallName);
    if (!q.exec())
        return fail(q.lastError().text());
    struct Device {
        QString device, code, box, description;
    };
    QList<Device> devices;
    while (q.next())
        devices.append({q.value(0).toString(), q.value(1).toString(),
                        QString::number(q.value(2).toLongLong()), q.value(3).toString()});

    ResultsFile results(path);
    if (!results.isOpen())
        return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), results.error()));
    QSqlDatabase rdb = results.db();
    // One transaction makes the device list appear whole or not at all. The grid and the name list
    // are filled after the commit, so a failed start adds no rows to a run already going on.
    rdb.transaction();
    for (const Device& d : devices)
        if (!results.exec(
                QStringLiteral("INSERT INTO RollCallResults (RollCallName, Device, DeviceOpcode, BoxNumber, "
                               "Description, VersionReturned, Responded) VALUES (?, ?, ?, ?, ?, ' ', 0)"),
                {rollCallName, d.device, d.code, d.box, d.description})) {
            rdb.rollback();
            return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), results.error()));
        }
    if (!rdb.commit())
        return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), rdb.lastError().text()));

    // A roll call without devices still succeeds and gets its results file, but it is not listed
    // and so takes no actions at the end.
    if (!devices.isEmpty()) {
        auto* entry = new QListWidgetItem(rollCallName, m_names);
        entry->setData(kPathRole, path);
    }
    for (const Device& d : devices) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        // The full count of tries and the empty version are what make the new row count as
        // waiting. All six cells are created here, and the other methods read them without
        // checking for null.
        const QStringList cells = {rollCallName, d.device, d.code, d.box, QString::number(kTries), QString()};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c >= CodeColumn)
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            m_grid->setItem(row, c, item);
        }
        m_grid->item(row, NameColumn)->setData(kPathRole, path);
    }
    // Starting a running timer begins its interval again, so the next tick comes a full interval
    // after the rows were added.
    m_timer.start();
    return true;
}

// A row waits while it has no version and still has tries. An answer or the last try ends the
// wait, whichever comes first.
bool RollCallProgressForm::waitingRow(int row) const {
    return m_grid->item(row, VersionColumn)->text().isEmpty() &&
           m_grid->item(row, TriesColumn)->text().toInt() > 0;
}

void RollCallProgressForm::RollcallTimer_Timer() {
    if (m_ended)
        return;
    const int rows = m_grid->rowCount();
    // With no devices at all there is nothing to count or mail, so the window closes without the
    // actions.
    if (rows == 0) {
        m_timer.stop();
        m_ended = true;
        finish();
        return;
    }
    bool waiting = false;
    for (int r = 0; r < rows && !waiting; ++r)
        waiting = waitingRow(r);
    // This check comes a tick after the last request went out, which gives that device one
    // interval to answer before it is counted as silent.
    if (!waiting) {
        m_timer.stop();
        RollcallActions();
        return;
    }
    // Rows count from 1, as the walk comes round.
    if (m_nextRequestRow > rows)
        m_nextRequestRow = 0;
    // With three rows the counter goes 1, 2, 3, then 4, which is past the end and starts again at
    // 1.
    if (m_nextRequestRow == 0)
        m_nextRequestRow = 1;
    const int row = m_nextRequestRow - 1;
    m_grid->setCurrentCell(row, 0);
    // A row that is done uses up this tick; the next tick looks at the row after it.
    if (!waitingRow(row)) {
        ++m_nextRequestRow;
        return;
    }
    // The try is taken before sending, so the count is already right if a reply comes in during
    // the send. It also falls when no send hook is set, so the run still comes to an end.
    m_grid->item(row, TriesColumn)
        ->setText(QString::number(m_grid->item(row, TriesColumn)->text().toInt() - 1));
    // The mask keeps the box within two hex digits. Code "1F" and box 26 give "5C 1F 1A 80 00 00
    // 00".
    const int box = int(m_grid->item(row, BoxColumn)->text().toLongLong() & 0xFF);
    const QString text = QStringLiteral("5C ") + m_grid->item(row, CodeColumn)->text() + QStringLiteral(" ") +
                         QStringLiteral("%1").arg(box, 2, 16, QLatin1Char('0')).toUpper() +
                         QStringLiteral(" 80 00 00 00");
    if (m_hooks.sendCustomCode)
        m_hooks.sendCustomCode(text);
    // The send may have let a reply or another roll call in; the rows it
    // added or filled are still fine for the walk.
    ++m_nextRequestRow;
}

void RollCallProgressForm::Response(int device, int box, int versionHigh, int versionLow) {
    // Answers after the run has ended count for nothing and must not wake
    // the run again.
    if (m_ended)
        return;
    // The walk pauses while the answer is stored. The start at the end gives a full interval
    // before the next request, even when no row matched.
    m_timer.stop();
    const QString version = hex(versionHigh) + QStringLiteral(".") + hex(versionLow);
    const QString stamp = m_station.clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The same device and box can stand in several rows. The update below reaches all matching
    // records of a file, so one write for each file and code is enough. The code is part of the
    // key because "0A" and "A" are the same number but different text in the WHERE clause.
    QSet<QString> written;
    for (int r = 0; r < m_grid->rowCount(); ++r) {
        if (hexValue(m_grid->item(r, CodeColumn)->text()) != device ||
            m_grid->item(r, BoxColumn)->text().toLongLong() != box)
            continue;
        // The text holds at least the dot, so the row stops waiting from here on. High 1 and low
        // 10 show as "1.A".
        m_grid->item(r, VersionColumn)->setText(version);
        const QString path = m_grid->item(r, NameColumn)->data(kPathRole).toString();
        const QString code = m_grid->item(r, CodeColumn)->text();
        const QString key = path + QLatin1Char('\n') + code;
        if (written.contains(key))
            continue;
        written.insert(key);
        ResultsFile results(path);
        if (!results.isOpen() ||
            !results.exec(
                QStringLiteral("UPDATE RollCallResults SET VersionReturned = ?, Responded = 1, TimeStamp = ? "
                               "WHERE DeviceOpcode = ? AND BoxNumber = ?"),
                {version, stamp, code, m_grid->item(r, BoxColumn)->text()}))
            report(QStringLiteral("ERROR ***"), QStringLiteral("RollCall '%1': %2: %3")
                                                    .arg(m_grid->item(r, NameColumn)->text(),
                                                         QDir::toNativeSeparators(path), results.error()));
    }
    m_timer.start();
}

void RollCallProgressForm::RollcallActions() {
    if (m_ended)
        return;
    // Set before any hook runs, so that a tick, a reply or a new start arriving during mailing or
    // a macro is turned away.
    m_ended = true;
    m_timer.stop();
    for (int i = 0; i < m_names->count(); ++i) {
        const QString name = m_names->item(i)->text();
        const QString path = m_names->item(i)->data(kPathRole).toString();
        int silent = 0;
        {
            // The inner block closes the results file before its path is handed to the mail hook.
            // The query is declared after the file object and is therefore destroyed before it.
            ResultsFile results(path);
            QSqlQuery q(results.db());
            if (!results.isOpen() ||
                !results.exec(QStringLiteral("SELECT COUNT(*) FROM RollCallResults WHERE Responded = 0"), {},
                              &q) ||
                !q.next()) {
                report(QStringLiteral("ERROR ***"),
                       QStringLiteral("RollCall '%1': %2: %3")
                           .arg(name, QDir::toNativeSeparators(path), results.error()));
                // A results file that cannot be read skips the actions of this roll call only; the
                // others still get theirs.
                continue;
            }
            silent = q.value(0).toInt();
        }
        QSqlQuery a(m_station.MainDb());
        a.prepare(QStringLiteral("SELECT emailRecipients, MacrotoRun FROM RollCallActions WHERE RollCall = ? "
                                 "ORDER BY RollCallAction_ID LIMIT 1"));
        a.addBindValue(name);
        // Nothing happens when no actions are stored for the name or when all devices answered.
        if (!a.exec() || !a.next() || silent == 0)
            continue;
        const QString recipients = a.value(0).toString();
        const QString macro = a.value(1).toString();
        if (!recipients.isEmpty()) {
            // For a roll call "Night" with two silent devices this reads "Night had 2 boxes not
            // respond".
            const QString subject = name + QStringLiteral(" had ") + QString::number(silent) +
                                    QStringLiteral(" boxes not respond");
            QString why;
            bool sent = false;
            if (m_hooks.sendMail)
                sent = m_hooks.sendMail(recipients, subject, path, &why);
            else
                why = QStringLiteral("mail is not available");
            if (!sent)
                report(QStringLiteral("ERROR ***"),
                       QStringLiteral("RollCall '%1': the report to %2 was not mailed: %3")
                           .arg(name, recipients,
                                why.isEmpty() ? QStringLiteral("the mail was not sent") : why));
        }
        // The macro does not depend on the mail: it runs even when mailing failed or no recipients
        // are stored.
        if (!macro.isEmpty() && m_hooks.runMacro)
            m_hooks.runMacro(macro);
    }
    finish();
}

// Deletion waits for the event loop, so the timer slot that led here can still return through a
// live object. Asking for it twice, by the close attribute and by deleteLater, deletes the window
// once.
void RollCallProgressForm::finish() {
    close();
    // A run window that was never shown goes as well.
    deleteLater();
}
