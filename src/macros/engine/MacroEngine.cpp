/*
 * Loads a macro's steps from its database and runs them one at a time from timers. StartMacro
 * notes the name and path and arms the zero-length step timer; the first timeout loads the steps,
 * and later ones run a single step or end the run. A step becomes a signal or, for a delay, a wait
 * on the second timer, which then arms the first again. Cancelling sets a flag that runNextStep
 * reads between steps. As a receiver may delete the engine from a signal, members are touched
 * after an emit only once a QPointer shows that it still exists.
 */
#include "macros/engine/MacroEngine.h"

#include "core/Database.h"
#include "core/Packet.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool isSet(const QVariant& v) {
    return !v.isNull();
}

// Up to 15 significant digits without padding zeros: 50.0 gives "50" and 0.1 gives "0.1". A null
// value gives "0".
QString numberText(const QVariant& v) {
    return QString::number(v.toDouble(), 'g', 15);
}

// The delay of a step in whole milliseconds, never negative, never beyond
// what a timer takes.
int delayMs(double seconds) {
    // Written as a negation so that NaN, for which `seconds > 0` is false, gives 0 as well.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    // 1.5 gives 1500. The limit is checked in double, since casting a value beyond int is
    // undefined; the cap of 2147483647 ms is a little under 25 days.
    const double ms = std::round(seconds * 1000.0);
    if (ms >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

// Looks a referred row up by its key; the statement is prepared once per
// load. A failing statement (a table missing from an old database) is told
// apart from a missing row.
class RowLookup {
public:
    // Preparing waits for the first find(), so a missing table is noticed only by macros that
    // refer to it.
    RowLookup(const QSqlDatabase& db, QString sql) : m_db(db), m_sql(std::move(sql)) {}

    // Returns the first row's values, or an empty list with `fault` set.
    QVariantList find(const QVariant& key, const QString& what, QString* fault) {
        if (!m_prepared) {
            m_query = QSqlQuery(m_db);
            m_query.setForwardOnly(true);
            // Set even when preparing fails, so that later calls report the stored error and do
            // not try again.
            m_prepared = true;
            m_ok = m_query.prepare(m_sql);
            if (!m_ok)
                m_prepareError = m_query.lastError().text();
        }
        if (!m_ok) {
            *fault = QStringLiteral("Cannot read %1: %2").arg(what, m_prepareError);
            return {};
        }
        m_query.bindValue(0, key);
        if (!m_query.exec()) {
            *fault = QStringLiteral("Cannot read %1: %2").arg(what, m_query.lastError().text());
            return {};
        }
        QVariantList out;
        if (m_query.next()) {
            const QSqlRecord r = m_query.record();
            for (int i = 0; i < r.count(); ++i)
                out << m_query.value(i);
        } else {
            *fault = QStringLiteral("%1 %2 does not exist").arg(what, key.toString());
        }
        // Ends the active read, so that the prepared statement can take the next key.
        m_query.finish();
        return out;
    }

private:
    QSqlDatabase m_db;
    QString m_sql;
    QSqlQuery m_query;
    bool m_prepared = false;
    bool m_ok = false;
    QString m_prepareError;
};

// A channel step's level byte comes from its stored percentage through the one conversion
// of the station, so that full on goes out as 0x01 also from steps stored as 0x00.
void setLevelFromPercent(QByteArray& message, const QVariant& percent) {
    // Byte 4 is treated as a level only in a message of the expected size and sync byte with one
    // of the three channel operations; other messages stay as stored.
    if (message.size() != packet::kPacketSize || quint8(message.at(0)) != packet::kAreaSync)
        return;
    const quint8 op = quint8(message.at(3));
    if (op != packet::kOpChannelLevel && op != packet::kOpChannelLevelFade &&
        op != packet::kOpChannelLevelOther)
        return;
    bool ok = false;
    const double p = percent.toDouble(&ok);
    int level = quint8(message.at(4));
    // The percentage is rounded, ties going to the even number in the default rounding mode (12.5
    // gives 12), and held to -1 to 101 before the cast: 250 becomes 101, so no value too large for
    // int gets there. A null or non-numeric percentage keeps the stored byte.
    if (!percent.isNull() && ok && std::isfinite(p))
        level = packet::levelByteFromPercent(int(std::clamp(std::nearbyint(p), -1.0, 101.0)));
    level = std::max(level, packet::kLevelFullOn);
    // Bytes 0 to 3, 5 and 6 are kept; the checksum is made anew because byte 4 may have changed.
    message = packet::withChecksum(message.left(4) + char(level) + message.mid(5, 2));
}

} // namespace

MacroEngine::MacroEngine(QObject* parent) : QObject(parent) {
    // A zero interval fires on the next turn of the event loop, so steps do not call each other
    // recursively. Being single shot, the timer has to be armed again by the turn it started.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &MacroEngine::runNextStep);
    m_delayTimer.setSingleShot(true);
    // Qt's default coarse timer may be off by up to 5 percent, which is three minutes in a delay
    // of an hour.
    m_delayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_delayTimer, &QTimer::timeout, this, &MacroEngine::delayDone);
}

MacroEngine::~MacroEngine() = default;

void MacroEngine::StartMacro(const QString& macroName, const QString& databasePath) {
    if (m_started)
        return;
    // Not cleared again, so an engine serves a single run. A Cancel made before this call still
    // holds: the steps are loaded and the run ends without carrying one out.
    m_started = true;
    m_name = macroName;
    m_path = databasePath;
    m_next = -1; // the load comes first
    m_stepTimer.start();
}

void MacroEngine::Cancel(bool value) {
    // false does not take back an earlier cancel.
    if (!value || m_finished)
        return;
    m_cancel = true;
    // A step in progress sees the flag when its signal returns; a delay is
    // cut short by going on to the next turn at once.
    if (m_delayTimer.isActive()) {
        m_delayTimer.stop();
        m_stepTimer.start();
    }
}

// One turn of the run: the load, one step, or the end. Neither timer is armed while a step's
// signals are out, so a receiver's nested event loop cannot bring on the next step; m_inStep
// guards the same rule.
void MacroEngine::runNextStep() {
    if (m_finished || m_inStep)
        return;
    if (m_next < 0) {
        beginRun();
        return;
    }
    if (m_cancel || m_next >= m_steps.size()) {
        finish();
        return;
    }
    // A copy, since a receiver may delete the engine, and m_steps with it, while the step is still
    // in use.
    const Step step = m_steps.at(m_next);
    // Index 0 is announced as step 1. Advancing before the signals also lets execute() name the
    // current step by m_next.
    const int number = ++m_next;

    QPointer<MacroEngine> self(this);
    m_inStep = true;
    emit RunningCommandnumber(number, QVariant(step.text));
    if (!self)
        return;
    // A receiver of the progress signal may have cancelled; the step has then been announced but
    // is not carried out.
    if (!m_cancel)
        execute(step);
    if (!self)
        return;
    m_inStep = false;

    if (m_cancel) {
        m_stepTimer.start();
        return;
    }
    // The wait begins after the receivers have returned, so the time they take comes on top of it.
    if (step.kind == Step::Delay && step.fault.isEmpty()) {
        m_delayTimer.start(delayMs(step.seconds));
        return;
    }
    m_stepTimer.start();
}

void MacroEngine::delayDone() {
    if (!m_finished)
        m_stepTimer.start();
}

void MacroEngine::beginRun() {
    // Leaves the load state first, so that the next timeout does not load again.
    m_next = 0;
    QString error;
    // A failed load ends like an empty macro: after EngineError the step list is empty and the
    // next turn reaches finish(), so a caller waiting for processcomplete still gets it.
    if (!load(&error)) {
        QPointer<MacroEngine> self(this);
        m_inStep = true;
        emit EngineError(error);
        if (!self)
            return;
        m_inStep = false;
        m_steps.clear();
    }
    m_stepTimer.start();
}

// No member is touched after an emit here, since the receiver may have deleted the engine;
// runNextStep checks for that on return. A step with a fault reports it in place of its own
// signal, and the run goes on.
void MacroEngine::execute(const Step& step) {
    if (!step.fault.isEmpty()) {
        emit EngineError(step.fault);
        return;
    }
    switch (step.kind) {
    case Step::Lighting:
    case Step::CustomCode:
    case Step::LightBox:
        emit RS232command(step.packet);
        break;
    case Step::Delay:
        break; // the caller starts the timer once the step's events are out
    case Step::Media:
        emit wavfile(QString::fromLatin1(kWavPrefix) + step.name);
        break;
    case Step::RollCall:
        emit RollCall(step.name);
        break;
    case Step::SubMacro:
        emit submacro(step.name);
        break;
    case Step::CancelMacro:
        emit CancelMacro(step.name);
        break;
    case Step::EnableMacro:
        emit EnableMacro(step.name, true);
        break;
    case Step::DisableMacro:
        emit EnableMacro(step.name, false);
        break;
    case Step::Email:
        emit Email(step.name);
        break;
    case Step::PlanView:
        emit PlanViewNav(step.treeViewId);
        break;
    case Step::None:
        emit EngineError(QStringLiteral("Step %1 of macro '%2' is of no kind").arg(m_next).arg(m_name));
        break;
    }
}

void MacroEngine::finish() {
    if (m_finished)
        return;
    // Set before the signal, so that a Cancel from its receiver does nothing. The emit comes last
    // because that receiver may delete the engine.
    m_finished = true;
    m_stepTimer.stop();
    m_delayTimer.stop();
    m_steps.clear();
    emit processcomplete();
}

bool MacroEngine::load(QString* error) {
    // Qt registers connections by name, so two engines loading under one name would replace each
    // other's connection.
    const QString connection = db::uniqueConnectionName(QStringLiteral("MacroEngine"));
    QString openError;
    if (!db::open(m_path, connection, &openError, db::Check::None)) {
        *error = QStringLiteral("Cannot open the macro database %1: %2").arg(m_path, openError);
        return false;
    }
    bool ok = false;
    {
        // The enclosing block ends the life of this handle, the queries and the lookups before
        // db::close, as Qt wants none in use when a connection is removed. `false` asks for the
        // handle without opening it.
        QSqlDatabase database = QSqlDatabase::database(connection, false);
        QSqlQuery q(database);
        q.setForwardOnly(true);
        // The name matches without regard to ASCII case; of several matches the lowest Macro_ID is
        // run.
        q.prepare(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ? COLLATE NOCASE "
                                 "ORDER BY Macro_ID LIMIT 1"));
        q.addBindValue(m_name);
        if (!q.exec()) {
            *error = QStringLiteral("Cannot read macro '%1': %2").arg(m_name, q.lastError().text());
        } else if (!q.next()) {
            *error = QStringLiteral("Macro '%1' does not exist").arg(m_name);
        } else {
            const QVariant macroId = q.value(0);
            q.finish();
            QSqlQuery s(database);
            s.setForwardOnly(true);
            // The columns are read by position below, so adding or moving one here shifts the
            // indexes used there.
            s.prepare(QStringLiteral(
                "SELECT MacroDetails_ID, Dynalite_ID, Delay, WAVfile_ID, Rollcall, CustomCode_ID, SubMacro, "
                "EnableMacro, DisableMacro, CancelMacro, Email_ID, StrandelChannelLevel_ID, TreeView_ID, "
                "Description FROM MacrosDetails WHERE Macro_ID = ? ORDER BY MacroDetails_ID"));
            s.addBindValue(macroId);
            if (!s.exec()) {
                *error = QStringLiteral("Cannot read the steps of macro '%1': %2")
                             .arg(m_name, s.lastError().text());
            } else {
                RowLookup dynalite(database,
                                   QStringLiteral("SELECT DynaliteRS232, Area, Preset, Channel, Level, "
                                                  "Fade FROM Dynalite WHERE Dynalite_ID = ?"));
                RowLookup wav(database, QStringLiteral("SELECT WAVFile FROM WAVfiles WHERE WAVfile_ID = ?"));
                RowLookup custom(database,
                                 QStringLiteral("SELECT CustomCodeName, CustomCodeRS232 FROM CustomCodes "
                                                "WHERE CustomCode_ID = ?"));
                RowLookup email(database, QStringLiteral("SELECT EmailName FROM Emails WHERE Email_ID = ?"));
                RowLookup level(database, QStringLiteral("SELECT StrandelRS232 FROM StrandelChannelLevels "
                                                         "WHERE StrandelChannelLevel_ID = ?"));
                while (s.next()) {
                    Step step;
                    step.detailsId = s.value(0).toLongLong();
                    const QVariant dynaliteId = s.value(1);
                    // The first set column decides the kind, so a row with both a Delay and a
                    // WAVfile_ID is a delay. A Dynalite_ID of 0 counts as unset; in the later
                    // columns 0 counts as set, so Delay 0 is a delay of no length.
                    if (isSet(dynaliteId) && dynaliteId.toLongLong() != 0) {
                        step.kind = Step::Lighting;
                        const QVariantList r =
                            dynalite.find(dynaliteId, QStringLiteral("Lighting step"), &step.fault);
                        if (!r.isEmpty()) {
                            step.packet = r.at(0).toByteArray();
                            // A null or zero Channel marks a preset step. Area 3, Preset 5 and
                            // Fade 2 then read "(DYNALITE:) (AREA:)3 (PRESET:)5 (FADE:)2". Preset
                            // messages go out as stored, without a new level byte.
                            const bool preset = r.at(3).isNull() || r.at(3).toLongLong() == 0;
                            if (!preset)
                                setLevelFromPercent(step.packet, r.at(4));
                            step.text =
                                preset
                                    ? QStringLiteral("(DYNALITE:) (AREA:)%1 (PRESET:)%2 (FADE:)%3")
                                          .arg(numberText(r.at(1)), numberText(r.at(2)), numberText(r.at(5)))
                                    : QStringLiteral(
                                          "(DYNALITE:) (AREA:)%1 (CHANNEL:)%2 (LEVEL:)%3 (FADE:)%4")
                                          .arg(numberText(r.at(1)), numberText(r.at(3)), numberText(r.at(4)),
                                               numberText(r.at(5)));
                            if (step.packet.isEmpty())
                                step.fault = QStringLiteral("Lighting step %1 has no message")
                                                 .arg(dynaliteId.toString());
                        } else {
                            // find() has set the fault. The step is still added, so the numbers of
                            // the later ones keep matching the rows.
                            step.text = QStringLiteral("(DYNALITE:)");
                        }
                    } else if (isSet(s.value(2))) {
                        step.kind = Step::Delay;
                        step.seconds = s.value(2).toDouble();
                        step.text = QStringLiteral("(DELAY:)") + numberText(s.value(2));
                    } else if (isSet(s.value(3))) {
                        step.kind = Step::Media;
                        const QVariantList r =
                            wav.find(s.value(3), QStringLiteral("Media file"), &step.fault);
                        if (!r.isEmpty())
                            step.name = r.at(0).toString();
                        step.text = QStringLiteral("(WAV:)") + step.name;
                    } else if (isSet(s.value(4))) {
                        step.kind = Step::RollCall;
                        step.name = s.value(4).toString();
                        step.text = QStringLiteral("(ROLLCALL:)") + step.name;
                    } else if (isSet(s.value(5))) {
                        step.kind = Step::CustomCode;
                        const QVariantList r =
                            custom.find(s.value(5), QStringLiteral("Custom code"), &step.fault);
                        if (!r.isEmpty()) {
                            step.name = r.at(0).toString();
                            step.packet = r.at(1).toByteArray();
                            if (step.packet.isEmpty())
                                step.fault = QStringLiteral("Custom code '%1' has no message").arg(step.name);
                        }
                        step.text = QStringLiteral("(CUSTOM:)") + step.name;
                    } else if (isSet(s.value(6))) {
                        step.kind = Step::SubMacro;
                        step.name = s.value(6).toString();
                        step.text = QStringLiteral("(SUBMACRO:)") + step.name;
                    } else if (isSet(s.value(7))) {
                        step.kind = Step::EnableMacro;
                        step.name = s.value(7).toString();
                        step.text = QStringLiteral("(ENABLEMACRO:)") + step.name;
                    } else if (isSet(s.value(8))) {
                        step.kind = Step::DisableMacro;
                        step.name = s.value(8).toString();
                        step.text = QStringLiteral("(DISABLEMACRO:)") + step.name;
                    } else if (isSet(s.value(9))) {
                        step.kind = Step::CancelMacro;
                        step.name = s.value(9).toString();
                        step.text = QStringLiteral("(CANCELMACRO:)") + step.name;
                    } else if (isSet(s.value(10))) {
                        step.kind = Step::Email;
                        const QVariantList r = email.find(s.value(10), QStringLiteral("E-mail"), &step.fault);
                        if (!r.isEmpty())
                            step.name = r.at(0).toString();
                        // The text shows the e-mail's ID, while the signal carries the name found
                        // for it.
                        step.text = QStringLiteral("(EMAIL:)") + s.value(10).toString();
                    } else if (isSet(s.value(11))) {
                        step.kind = Step::LightBox;
                        const QVariantList r =
                            level.find(s.value(11), QStringLiteral("Light-box level"), &step.fault);
                        if (!r.isEmpty()) {
                            step.packet = r.at(0).toByteArray();
                            if (step.packet.isEmpty())
                                step.fault = QStringLiteral("Light-box level %1 has no message")
                                                 .arg(s.value(11).toString());
                        }
                        step.text = QStringLiteral("(STRANDEL:) (LEVEL:)") + s.value(11).toString();
                    } else if (isSet(s.value(12))) {
                        step.kind = Step::PlanView;
                        step.treeViewId = s.value(12).toInt();
                        step.text = QStringLiteral("(PLANVIEW:)(KEY:)%1key").arg(step.treeViewId);
                    } else {
                        // Does not fail the load: execute() reports the step when its turn comes.
                        step.kind = Step::None;
                        step.text = s.value(13).toString();
                    }
                    m_steps.append(step);
                }
                // Reached once the steps were read, even if there were none or some carry a fault;
                // a macro without steps ends with processcomplete and no error.
                ok = true;
            }
        }
    }
    db::close(connection);
    return ok;
}
