/*
 * Saves a macro under its name, replacing the steps it had, inside one transaction. writeMacro
 * finds or creates the macro's row, deletes its old steps, then reads each command line into
 * values that StepWriter stores through a shared set of prepared statements. A step that refers to
 * a missing row or holds a value out of range is skipped and listed, while any other database
 * failure rolls the whole save back. SaveMacro wraps this and shows the messages once the
 * transaction has ended.
 */
#include "macros/editor/MacroStore.h"

#include "core/MacroReferences.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"
#include "core/ui/WidgetMessageBox.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

using namespace macroline;

namespace {

// The statements of one save, each prepared once: a macro of a thousand steps
// runs the same few statements a thousand times.
class Statements {
public:
    explicit Statements(const QSqlDatabase& db) : m_db(db) {}

    // The prepared statement, its old bindings cleared; nullptr with `error`
    // when it does not prepare.
    QSqlQuery* get(const QString& sql, QSqlError* error) {
        // The SQL text itself is the key, so two texts that differ in a single space are prepared
        // separately. A statement that fails to prepare is not kept, and the next call tries it
        // again.
        auto it = m_prepared.find(sql);
        if (it == m_prepared.end()) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (!q.prepare(sql)) {
                *error = q.lastError();
                return nullptr;
            }
            it = m_prepared.insert(sql, q);
        }
        // Points into the hash, and a later insert may move its entries. Use the pointer before
        // the next call of get and do not store it.
        return &it.value();
    }

private:
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_prepared;
};

// One statement with bound values. Gives the new row's key (0 for statements
// that insert nothing) or sets `error`.
std::optional<qint64> exec(Statements& st, const QString& sql, const QVariantList& values, QSqlError* error) {
    QSqlQuery* q = st.get(sql, error);
    if (!q)
        return std::nullopt;
    // Values are bound by position, so their order must follow the question marks in the SQL. The
    // statement is shared between steps, so a list that is too short would not give each
    // placeholder a value of its own.
    for (int i = 0; i < values.size(); ++i)
        q->bindValue(i, values.at(i));
    if (!q->exec()) {
        *error = q->lastError();
        return std::nullopt;
    }
    // The key is read before finish() ends the statement's result. Finishing leaves the statement
    // ready for its next run and not active while savepoints are released or the transaction
    // commits.
    const QVariant id = q->lastInsertId();
    q->finish();
    return id.isValid() ? id.toLongLong() : 0;
}

// The first column of the first row (0 without a row); nothing when the query fails.
std::optional<qint64> firstId(Statements& st, const QString& sql, const QVariant& key, QSqlError* error) {
    QSqlQuery* q = st.get(sql, error);
    if (!q)
        return std::nullopt;
    q->bindValue(0, key);
    if (!q->exec()) {
        *error = q->lastError();
        return std::nullopt;
    }
    // No row and a first column of 0 look the same to the caller, so this suits only queries whose
    // real answers are not 0.
    const qint64 id = q->next() ? q->value(0).toLongLong() : 0;
    q->finish();
    return id;
}

// Whether a row with that key exists; nothing when the query fails.
std::optional<bool> exists(Statements& st, const QString& sql, const QVariant& key, QSqlError* error) {
    // The lookups select the constant 1, so a found row gives 1 and no row gives 0. A failed query
    // stays a third answer and must not be read as a missing row.
    const std::optional<qint64> one = firstId(st, sql, key, error);
    return one ? std::optional<bool>(*one != 0) : std::nullopt;
}

QVariant textValue(const QString& text) {
    // A value read from a line is never Null: an empty name is a step of its kind.
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

// How one step's insert ended.
enum class StepOutcome { Stored, RelatedMissing, OutOfRange, Failed };

// Writes the steps of one macro. Besides the outcome, an insert leaves its details in two fields:
// error for a failed statement and rangeText for a value out of range. writeMacro resets both
// before each step, so they speak of the current step only. The Statements object is held by
// reference and must outlive the writer.
struct StepWriter {
    Statements& db;
    qint64 macroId;
    QSqlError error;
    QString rangeText;
    QHash<QString, QString> m_detailsSql;

    // Adds the row that makes the step part of the macro. The field is a column name, which cannot
    // be bound and is put into the SQL text; it comes only from literals in this struct. With
    // Delay the columns are Macro_ID, Delay, Description; with an empty field the value is ignored
    // and two columns are written.
    StepOutcome insertDetails(const QString& field, const QVariant& value, const QString& comment) {
        // The statement of each field is built once per save.
        QString& sql = m_detailsSql[field];
        if (sql.isEmpty())
            sql =
                field.isEmpty()
                    ? QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Description) VALUES (?, ?)")
                    : QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1, Description) VALUES (?, ?, ?)")
                          .arg(field);
        const QVariantList values =
            field.isEmpty() ? QVariantList{macroId, comment} : QVariantList{macroId, value, comment};
        return exec(db, sql, values, &error) ? StepOutcome::Stored : failure();
    }

    // Sorts the last error: a missing related record costs only this step, while anything else
    // ends the save.
    StepOutcome failure() const {
        return db::sqlErrorNumber(error) == db::kRelatedRecordMissing ? StepOutcome::RelatedMissing
                                                                      : StepOutcome::Failed;
    }

    // A step that refers to a row by key: refused when the row is gone.
    StepOutcome insertReferring(const QString& field, const std::optional<qint64>& id, const QString& lookup,
                                const QString& comment) {
        // A line that gave no id is treated like one whose row is gone.
        if (!id)
            return StepOutcome::RelatedMissing;
        // The lookup comes first so that a missing row is refused here, whether or not the
        // database itself would object to the key.
        const std::optional<bool> found = exists(db, lookup, *id, &error);
        if (!found)
            return StepOutcome::Failed;
        if (!*found)
            return StepOutcome::RelatedMissing;
        return insertDetails(field, *id, comment);
    }

    // Builds the message packet first and writes only if there is one, so a value out of range
    // touches no table. The Dynalite row comes next, because the step's row needs its new key.
    StepOutcome insertLighting(const StepValues& v, const QString& comment) {
        const int area = wholeNumber(v.area);
        std::optional<QByteArray> message;
        std::optional<qint64> dynaliteId;
        if (v.kind == StepKind::Preset) {
            const int preset = wholeNumber(v.preset);
            message = presetPacket(area, preset, v.fade);
            // The text shows the values as they were read from the line, not the whole numbers
            // made from them.
            if (!message) {
                rangeText = QStringLiteral("area %1, preset %2, fade %3")
                                .arg(numberText(v.area), numberText(v.preset), numberText(v.fade));
                return StepOutcome::OutOfRange;
            }
            dynaliteId = exec(db,
                              QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) "
                                             "VALUES (?, ?, ?, ?)"),
                              {area, preset, v.fade, *message}, &error);
        } else {
            // Only Preset and Channel steps are sent here, so this branch is the Channel one.
            const int channel = wholeNumber(v.channel);
            const int level = wholeNumber(v.level);
            message = channelPacket(area, channel, level, v.fade);
            if (!message) {
                rangeText = QStringLiteral("area %1, channel %2, level %3, fade %4")
                                .arg(numberText(v.area), numberText(v.channel), numberText(v.level),
                                     numberText(v.fade));
                return StepOutcome::OutOfRange;
            }
            dynaliteId =
                exec(db,
                     QStringLiteral("INSERT INTO Dynalite (Area, Channel, Level, Fade, DynaliteRS232) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {area, channel, level, v.fade, *message}, &error);
        }
        if (!dynaliteId)
            return failure();
        return insertDetails(QStringLiteral("Dynalite_ID"), *dynaliteId, comment);
    }

    // Picks the storage for each kind of step: a row of its own plus the step, a checked reference
    // to an existing row, or a value kept in the step itself. A kind that writes two rows must
    // also be listed in twoRows in writeMacro, or a refusal could leave its first row behind.
    StepOutcome insert(const StepValues& v, const QString& comment) {
        switch (v.kind) {
        case StepKind::Preset:
        case StepKind::Channel:
            return insertLighting(v, comment);
        case StepKind::Media: {
            const std::optional<qint64> wav = exec(
                db, QStringLiteral("INSERT INTO WAVfiles (WAVFile) VALUES (?)"), {textValue(v.text)}, &error);
            if (!wav)
                return failure();
            return insertDetails(QStringLiteral("WAVfile_ID"), *wav, comment);
        }
        case StepKind::CustomCode: {
            // The line names the custom code, so its key is looked up without regard to ASCII
            // case. If several names match, the lowest key wins, which keeps the choice the same
            // from save to save.
            const std::optional<qint64> code =
                firstId(db,
                        QStringLiteral("SELECT CustomCode_ID FROM CustomCodes WHERE CustomCodeName = ? "
                                       "COLLATE NOCASE ORDER BY CustomCode_ID LIMIT 1"),
                        textValue(v.text), &error);
            if (!code)
                return StepOutcome::Failed;
            if (*code == 0)
                return StepOutcome::RelatedMissing;
            return insertDetails(QStringLiteral("CustomCode_ID"), *code, comment);
        }
        case StepKind::Email:
            return insertReferring(QStringLiteral("Email_ID"), v.id,
                                   QStringLiteral("SELECT 1 FROM Emails WHERE Email_ID = ?"), comment);
        case StepKind::LightBox:
            return insertReferring(
                QStringLiteral("StrandelChannelLevel_ID"), v.id,
                QStringLiteral("SELECT 1 FROM StrandelChannelLevels WHERE StrandelChannelLevel_ID = ?"),
                comment);
        case StepKind::Delay:
            return insertDetails(QStringLiteral("Delay"), v.delay, comment);
        case StepKind::RollCall:
            return insertDetails(QStringLiteral("Rollcall"), textValue(v.text), comment);
        // This kind and the three below keep the other macro's name and not its key, and no lookup
        // is made here to see whether that macro exists.
        case StepKind::SubMacro:
            return insertDetails(QStringLiteral("SubMacro"), textValue(v.text), comment);
        case StepKind::EnableMacro:
            return insertDetails(QStringLiteral("EnableMacro"), textValue(v.text), comment);
        case StepKind::DisableMacro:
            return insertDetails(QStringLiteral("DisableMacro"), textValue(v.text), comment);
        case StepKind::CancelMacro:
            return insertDetails(QStringLiteral("CancelMacro"), textValue(v.text), comment);
        case StepKind::PlanView:
            // Unlike an email or light box step, a plan view step without an id is not refused: it
            // is stored with 0.
            return insertDetails(QStringLiteral("TreeView_ID"), v.id.value_or(0), comment);
        case StepKind::None:
            // A line of no known kind still keeps its place in the macro, as a row holding only
            // the comment.
            return insertDetails(QString(), QVariant(), comment);
        }
        // Reached only by a kind outside the cases above; it makes the whole save fail.
        return StepOutcome::Failed;
    }
};

} // namespace

QString relatedRecordMissingMessage() {
    return QStringLiteral("A related record is missing or has been deleted, can not save this macro");
}

SaveMacroResult writeMacro(const QSqlDatabase& db, const QString& name, const MacroSteps& steps) {
    SaveMacroResult result;
    // Checked before the transaction opens, so there is nothing to undo. A macro of exactly
    // kMaxMacroSteps steps is accepted.
    if (steps.size() > kMaxMacroSteps) {
        result.error = QStringLiteral("The macro %1 has %2 steps, more than the %3 a macro can hold; "
                                      "nothing was saved")
                           .arg(name)
                           .arg(steps.size())
                           .arg(kMaxMacroSteps);
        return result;
    }
    TransactionGuard guard(db, QStringLiteral("Saving macro %1").arg(name));
    if (!guard.isOpen()) {
        result.error = guard.reported();
        return result;
    }
    // The way out for a failure inside the transaction. The refusals and the count are reset
    // because the rollback takes back the steps they describe, leaving the error as the one thing
    // to report.
    auto giveUp = [&](const QString& reason) {
        guard.rollback(reason);
        result.error = guard.reported();
        result.refused.clear();
        result.storedSteps = 0;
        return result;
    };

    Statements statements(db);
    QSqlError error;
    // Names are compared without regard to ASCII case, so saving "evening" replaces the steps of a
    // stored "Evening", whose row keeps its spelling.
    const std::optional<qint64> found =
        firstId(statements,
                QStringLiteral(
                    "SELECT Macro_ID FROM Macros WHERE Macro = ? COLLATE NOCASE ORDER BY Macro_ID LIMIT 1"),
                name, &error);
    if (!found)
        return giveUp(db::sqlErrorText(error));
    qint64 macroId = *found;
    // An existing macro keeps its row and its id; only its steps are deleted. The new ones are
    // then inserted in list order.
    if (macroId != 0) {
        QString reason;
        if (!macrorefs::deleteMacroSteps(db, macroId, &reason))
            return giveUp(reason);
    } else {
        const std::optional<qint64> added =
            exec(statements, QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {name}, &error);
        if (!added)
            return giveUp(db::sqlErrorText(error));
        macroId = *added;
    }
    result.macroId = macroId;

    // A step of two rows (its lighting or media row, then the step) is written
    // in a savepoint, so a refused step leaves neither behind; a step of one
    // row is refused whole by its one statement. A savepoint is released
    // before the next opens, so one name serves them all.
    const QString openPart = QStringLiteral("SAVEPOINT macro_step");
    const QString keepPart = QStringLiteral("RELEASE SAVEPOINT macro_step");
    const QString undoPart = QStringLiteral("ROLLBACK TO SAVEPOINT macro_step");
    StepWriter writer{statements, macroId, {}, {}, {}};
    for (int i = 0; i < steps.size(); ++i) {
        // The step is worked out from its command text alone; the display text plays no part in
        // what is stored.
        const StepValues values = readLine(steps.at(i).command);
        const bool twoRows = values.kind == StepKind::Preset || values.kind == StepKind::Channel ||
                             values.kind == StepKind::Media;
        if (twoRows && !exec(statements, openPart, {}, &error))
            return giveUp(db::sqlErrorText(error));
        // Rolling back to a savepoint undoes its work but leaves it open, so it must be released
        // as well, or the next step's savepoint would nest inside it. Errors here go to a variable
        // of their own and do not overwrite those of the step.
        auto undo = [&] {
            if (!twoRows)
                return;
            QSqlError ignored;
            exec(statements, undoPart, {}, &ignored);
            exec(statements, keepPart, {}, &ignored);
        };
        // Cleared so that failure() cannot judge this step by the error of an earlier one.
        writer.error = QSqlError();
        writer.rangeText.clear();
        const StepOutcome outcome = writer.insert(values, steps.at(i).comment);
        switch (outcome) {
        case StepOutcome::Stored:
            // The step counts as stored only after its savepoint is released.
            if (twoRows && !exec(statements, keepPart, {}, &error))
                return giveUp(db::sqlErrorText(error));
            ++result.storedSteps;
            break;
        case StepOutcome::RelatedMissing:
            undo();
            // Steps are numbered from 1 for the user, and the loop goes on after a refusal. Of
            // three steps whose second names a deleted email, refused holds step 2, storedSteps
            // ends at 2, and the save still goes through.
            result.refused.append({i + 1, relatedRecordMissingMessage()});
            break;
        case StepOutcome::OutOfRange:
            undo();
            result.refused.append(
                {i + 1, QStringLiteral("Step %1 was not saved: a value is out of range (%2)")
                            .arg(i + 1)
                            .arg(writer.rangeText)});
            break;
        case StepOutcome::Failed:
            // No undo() is needed, since rolling back the transaction also discards an open
            // savepoint.
            return giveUp(QStringLiteral("step %1: %2").arg(i + 1).arg(db::sqlErrorText(writer.error)));
        }
    }
    // Until the commit succeeds nothing is kept, so a failure here also drops the refusals and the
    // count.
    if (!guard.commit()) {
        result.error = guard.reported();
        result.refused.clear();
        result.storedSteps = 0;
        return result;
    }
    // Says that the transaction was committed, not that each step was stored; callers must look at
    // refused for that.
    result.saved = true;
    return result;
}

SaveMacroResult SaveMacro(const QSqlDatabase& db, const QString& name, const MacroSteps& steps,
                          QObject* owner) {
    // Without a name nothing is written and no message is shown.
    if (name.isEmpty())
        return {};
    const SaveMacroResult result = writeMacro(db, name, steps);
    // The transaction is closed here: the messages may let the event loop run.
    for (const StepRefusal& r : result.refused)
        showMessage(owner, r.message, QMessageBox::Warning, QMessageBox::Ok);
    // Shows refusals and a failed save in turn. They do not occur together, because each failing
    // way out of writeMacro leaves refused empty.
    if (!result.saved)
        showMessage(owner, result.error, QMessageBox::Warning, QMessageBox::Ok);
    return result;
}
