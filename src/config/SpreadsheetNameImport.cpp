/*
 * Takes area and channel names from a spreadsheet into the database, in three stages kept apart so
 * that a bad sheet changes nothing. The click handler asks, finds the workbook and starts a
 * SheetImport, which hands the reading to a worker and returns at once. When the worker reports
 * done, parsed() turns the cells into checked rows with nameRows() and passes them to
 * writeNames(). Every way out of parsed() goes through end(), which frees the dialog, shows the
 * message, emits the outcome and disposes of the import. One SheetImport therefore serves one run.
 */
#include "config/SpreadsheetNameImport.h"

#include "core/DisplayTexts.h"
#include "core/NameWidths.h"
#include "core/TransactionGuard.h"
#include "core/ui/WidgetMessageBox.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace sheetimport {

namespace {

const QString kNotRead = QStringLiteral("There was some error reading the spreadsheet AreaChannelNames");

// The whole part of a cell read as a number, within 16 bits.
std::optional<int> wholePart(const QString& cell) {
    bool ok = false;
    const double v = cell.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    // Rounds down, not towards zero: "3.7" gives 3 and "-0.5" gives -1. The range is tested
    // afterwards, so "32767.9" still passes as 32767.
    const double whole = std::floor(v);
    if (whole < -32768 || whole > 32767)
        return std::nullopt;
    return int(whole);
}

} // namespace

// Stops at the first bad cell and returns no rows at all, so a caller never holds half a sheet.
// `error` is written without a null test and must point to a string; `cutNames` is set only on
// success.
std::optional<QList<NameRow>> nameRows(const QList<QStringList>& sheet, QString* error, int* cutNames) {
    QList<NameRow> out;
    int cuts = 0;
    auto fitted = [&cuts](const QString& cell, int width) {
        bool cut = false;
        const QString name = namewidth::fitted(StripToNameCharacters(cell), width, &cut);
        cuts += cut ? 1 : 0;
        return name;
    };
    // Sheet rows count from 1 and the list from 0, hence the - 1 here and the + 1 in sheetRow.
    // value(0) gives an empty string for a row without cells, which ends the list too. A cell of
    // blanks only is not empty: it goes on to wholePart() and refuses the sheet.
    for (qsizetype i = kFirstRow - 1; i < sheet.size(); ++i) {
        const QStringList& cells = sheet.at(i);
        if (cells.value(0).isEmpty())
            break;
        NameRow r;
        r.sheetRow = int(i + 1);
        const std::optional<int> area = wholePart(cells.value(0));
        if (!area) {
            *error = QStringLiteral("Row %1: the area \"%2\" is not a whole number.")
                         .arg(r.sheetRow)
                         .arg(cells.value(0));
            return std::nullopt;
        }
        const QString channelCell = cells.value(2);
        // An empty channel cell is allowed and becomes 0, which writeNames() takes as a row that
        // names only its area.
        const std::optional<int> channel =
            channelCell.isEmpty() ? std::optional<int>(0) : wholePart(channelCell);
        if (!channel) {
            *error = QStringLiteral("Row %1: the channel \"%2\" is not a whole number.")
                         .arg(r.sheetRow)
                         .arg(channelCell);
            return std::nullopt;
        }
        r.area = *area;
        r.channel = *channel;
        r.areaName = fitted(cells.value(1), namewidth::kAreaName);
        r.channelName = fitted(cells.value(3), namewidth::kChannelName);
        out.append(r);
    }
    if (cutNames)
        *cutNames = cuts;
    return out;
}

bool writeNames(const QSqlDatabase& db, const QList<NameRow>& rows, QString* error) {
    TransactionGuard guard(db, QStringLiteral("Importing area and channel names"),
                           [error](const QString& text) {
                               if (error)
                                   *error = text;
                           });
    if (!guard.isOpen())
        return false;
    // Each statement is prepared once: a long sheet is many rows.
    auto prepared = [&](QSqlQuery& q, const QString& sql) {
        if (q.prepare(sql))
            return true;
        guard.setFailure(q.lastError());
        return false;
    };
    auto run = [&](QSqlQuery& q, const QVariantList& values) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (q.exec())
            return true;
        guard.setFailure(q.lastError());
        return false;
    };
    QSqlQuery blank(db), empty(db), known(db), rename(db), add(db), channel(db);
    // The || chain runs nothing until all six statements are prepared, and any failure leads to
    // the one rollback. MIN(Area_ID) picks a single row where an area has several; the others keep
    // the blank name.
    if (!prepared(blank, QStringLiteral("UPDATE AreaNames SET AreaName = ?")) ||
        !prepared(empty, QStringLiteral("DELETE FROM AreaChannels")) ||
        !prepared(known, QStringLiteral("SELECT Area, MIN(Area_ID) FROM AreaNames GROUP BY Area")) ||
        !prepared(rename, QStringLiteral("UPDATE AreaNames SET AreaName = ? WHERE Area_ID = ?")) ||
        !prepared(add, QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)")) ||
        !prepared(channel,
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)")) ||
        !run(blank, {QStringLiteral(" ")}) || !run(empty, {}) || !run(known, {})) {
        guard.rollback();
        return false;
    }
    // The first row of each area, rows added by this import included.
    QHash<int, qint64> areaRow;
    while (known.next())
        areaRow.insert(known.value(0).toInt(), known.value(1).toLongLong());
    // Ends the SELECT before the loop writes to the table it read from.
    known.finish();
    for (const NameRow& r : rows) {
        // Zero and negative areas pass the check in nameRows() but are left out here, together
        // with their channels.
        if (r.area <= 0)
            continue;
        bool ok;
        // An area on several rows is written each time, so its last row's name stays. With area 5
        // not yet known, its first row inserts it and its second finds it in areaRow and renames
        // it.
        if (const auto it = areaRow.constFind(r.area); it != areaRow.constEnd()) {
            // A name as wide as its column keeps its last character: the blank that
            // marks a renamed area is what gives way.
            ok = run(rename, {namewidth::fitted(r.areaName + QLatin1Char(' '), namewidth::kAreaName), *it});
        } else {
            ok = run(add, {r.area, r.areaName});
            // Without this entry the next row of the same new area would insert it a second time.
            if (ok)
                areaRow.insert(r.area, add.lastInsertId().toLongLong());
        }
        if (ok && r.channel > 0)
            ok = run(channel, {r.area, r.channel, r.channelName});
        if (!ok) {
            guard.rollback();
            return false;
        }
    }
    return guard.commit();
}

// ------------------------------------------------------------------ import

SheetImport::SheetImport(QPushButton* button, QString path, const QSqlDatabase& db)
    : QObject(button), m_button(button), m_window(button ? button->window() : nullptr),
      m_path(std::move(path)), m_connection(db.connectionName()),
      m_reading(new importread::BackgroundReading(
          m_window, QStringLiteral("Reading %1...").arg(QFileInfo(m_path).fileName()), this)),
      m_result(std::make_shared<SheetRead>()) {
    connect(m_reading, &importread::BackgroundReading::done, this, &SheetImport::parsed);
}

// Only the dialog's going deletes a running import, so its widgets are left
// as they are; the reading stops with it.
SheetImport::~SheetImport() = default;

void SheetImport::start() {
    m_busy = true;
    if (m_button)
        m_button->setEnabled(false);
    if (m_window)
        m_window->setCursor(Qt::WaitCursor);
    // The job holds its own share of the result and a copy of the path, not `this`, so neither
    // depends on the import's lifetime while the worker runs.
    std::shared_ptr<SheetRead> result = m_result;
    const QString path = m_path;
    m_reading->start([result, path](ReadProgress& progress) { *result = readSheetBounded(path, &progress); });
}

void SheetImport::parsed() {
    const SheetRead read = std::move(*m_result);
    const QString file = QFileInfo(m_path).fileName();
    switch (read.status) {
    case ReadStatus::Cancelled:
        // With an empty message end() shows no box: the user who cancelled needs no telling.
        end(Outcome::Cancelled, QString());
        return;
    case ReadStatus::TooBig:
        end(Outcome::TooBig, QStringLiteral("The spreadsheet %1 is too big to import: %2.\r\n\r\nNothing was "
                                            "changed.")
                                 .arg(file, read.error));
        return;
    case ReadStatus::Unreadable:
        end(Outcome::Unreadable,
            kNotRead + QStringLiteral("\r\n\r\n") + file + QStringLiteral(": ") + read.error);
        return;
    case ReadStatus::Ok:
        break;
    }
    // Every row is checked before anything is written.
    QString why;
    int cut = 0;
    const std::optional<QList<NameRow>> rows = nameRows(read.rows, &why, &cut);
    if (!rows) {
        end(Outcome::Unreadable,
            kNotRead + QStringLiteral("\r\n\r\n") + why + QStringLiteral(" Nothing was changed."));
        return;
    }
    if (!writeNames(db(), *rows, &why)) {
        end(Outcome::Failed,
            QStringLiteral("The names could not be written; nothing was changed.\r\n\r\n") + why);
        return;
    }
    end(Outcome::Finished, cut > 0 ? QStringLiteral("Import finished!\r\n\r\n") + namewidth::cutNamesNote(cut)
                                   : QStringLiteral("Import finished!"));
}

// A failure is told while the import still holds the dialog; the closing
// message of a finished import comes once the dialog is free again.
void SheetImport::end(Outcome outcome, const QString& message) {
    // The message box runs its own event loop, in which the dialog can be closed and this object
    // deleted with the button. After it, no member may be touched until `self` has been tested.
    QPointer<SheetImport> self(this);
    if (outcome == Outcome::Finished || message.isEmpty())
        restore();
    if (!message.isEmpty())
        showMessage(this, message);
    if (!self)
        return; // the dialog went while its box was up
    // Frees the dialog after a failure's box; where restore() already ran above, m_busy makes this
    // call do nothing.
    restore();
    emit finished(outcome);
    // Deferred, because this runs inside a slot called from m_reading's signal.
    deleteLater();
}

void SheetImport::restore() {
    if (!m_busy)
        return;
    m_busy = false;
    if (m_button)
        m_button->setEnabled(true);
    if (m_window)
        m_window->unsetCursor();
}

Outcome ImportButton_Click(QPushButton* button, const QString& folder, const QSqlDatabase& db) {
    const QString question = QStringLiteral(
        "Warning!\r\nThe Import function imports Area names and Channel names from a spreadsheet named "
        "AreaChannelNames (.xlsx, .ods or .csv) which must be in the Lumaroth data folder.\r\n\r\n"
        "If you proceed now, this process will overwrite any existing Area/Channel names in the "
        "Database!\r\n\r\nAre you sure you want to continue?");
    // No is the default button, and any answer but Yes counts as declined.
    if (showMessage(button, question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) != QMessageBox::Yes)
        return Outcome::Declined;

    // If several of the files are there, .xlsx is taken before .ods and .ods before .csv.
    const QString path = findWorkbook(folder);
    if (path.isEmpty()) {
        // Told while the dialog is held, like every other failure.
        QWidget* window = button ? button->window() : nullptr;
        if (button)
            button->setEnabled(false);
        if (window)
            window->setCursor(Qt::WaitCursor);
        // Taken before the box opens, since the dialog may be gone when it closes.
        const QPointer<QPushButton> guard(button);
        const QPointer<QWidget> windowGuard(window);
        showMessage(button,
                    QStringLiteral("The files named AreaChannelNames.XLSX, .ODS or .CSV could not be found"));
        if (guard)
            guard->setEnabled(true);
        if (windowGuard)
            windowGuard->unsetCursor();
        return Outcome::Missing;
    }
    // The button is the parent and deletes the import if the dialog goes first; otherwise end()
    // does. Started says only that the reading began, and the final outcome comes with the
    // finished signal.
    auto* import = new SheetImport(button, path, db);
    import->start();
    return Outcome::Started;
}

} // namespace sheetimport
