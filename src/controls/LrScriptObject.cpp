/*
 * Carries a script's calls into the station: each is forwarded to the window, its services or the
 * station's tables, with packet texts converted between strings and bytes on the way. Property
 * reads go straight through, while the SystemShutdown setter and the invokable methods first open
 * an Entered and return an empty value or do nothing if the script has been stopped. Calls that
 * may queue a macro run or a message also hold the mark from asking() until the forwarded call is
 * back, which ties the queued work to the run. Failures that a script gets no result for are
 * written to the monitor.
 */
#include "controls/LrScriptObject.h"

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/DisplayTexts.h"
#include "core/Packet.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "macros/engine/MacroEngine.h"
#include "netlink/NetSenders.h"

#include <algorithm>

namespace {

// Latin-1 keeps the codes 0 to 0xFF as they are but has no byte for a higher one, which is why
// sendRS232 looks with firstNonByte before it converts.
QByteArray bytesOf(const QString& text) {
    // One character per byte, as packet texts are written.
    return text.toLatin1();
}

// The first character of `text` that is no byte, or -1.
qsizetype firstNonByte(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // 0xFF itself still fits in a byte, so the first code to be reported is 0x100. The index
        // counts from 0; the message in sendRS232 adds 1.
        if (text.at(i).unicode() > 0xFF)
            return i;
    }
    return -1;
}

// A script's text as a monitor entry shows it: on one line, its control
// characters as \xNN, at most kShownChars of it.
QString shownText(const QString& text) {
    constexpr qsizetype kShownChars = 40;
    QString shown;
    for (qsizetype i = 0; i < std::min(text.size(), kShownChars); ++i) {
        const char16_t c = text.at(i).unicode();
        // Covers both control ranges, below 0x20 and 0x7F to 0x9F. The code is padded to two
        // digits, so a line feed shows as \x0A and not as \xA.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            shown += QStringLiteral("\\x") + QString::number(int(c), 16).toUpper().rightJustified(2, u'0');
        else
            shown += text.at(i);
    }
    // The limit counts characters of the script's text, not of the result: 40 line feeds are shown
    // in full as 160 characters, and a 41st character of any kind becomes the ellipsis.
    if (text.size() > kShownChars)
        shown += QChar(0x2026);
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

} // namespace

// Keeps a reference, so the window must outlive this object; the window owns it through m_lr.
LrScriptObject::LrScriptObject(Lumaroth& window) : m_window(window) {
    setObjectName(QStringLiteral("lr"));
}

LrScriptObject::Entered::Entered(const LrScriptObject& lr) {
    // For a stopped script m_call stays empty, and that is what the bool conversion reports.
    // Otherwise the call is entered in the window's own scriptCalls(), a different record from the
    // station's scriptAsking() that asking() uses.
    if (!lr.m_window.scriptWatch().stopped())
        m_call.emplace(lr.m_window.scriptCalls(), lr.m_window.scriptRun());
}

ScriptAsking::Call LrScriptObject::asking() const {
    // The run number is read at the moment of the call, so the mark names the run in progress
    // then. Callers must keep the result in a local; as a temporary it would be gone before the
    // forwarded call began.
    return ScriptAsking::Call(m_window.station().scriptAsking(), m_window.scriptRun());
}

bool LrScriptObject::useUSB() const {
    return m_window.station().config().USB;
}

bool LrScriptObject::useCOMRedirector() const {
    return m_window.station().config().UseComPortRedirector;
}

QStringList LrScriptObject::CommsOutputbox() const {
    QStringList out;
    // Each byte becomes the character of the same code (0xFF is U+00FF), the reverse of bytesOf.
    // The script gets a copy, so changing the list leaves the outbox as it was.
    for (const QByteArray& item : m_window.services().net().outbox().CommsOutputbox())
        out << QString::fromLatin1(item);
    return out;
}

bool LrScriptObject::SystemShutdown() const {
    return m_window.SystemShutdown;
}

void LrScriptObject::setSystemShutdown(bool on) {
    const Entered entered(*this);
    if (!entered)
        return;
    // Sets the flag and nothing more. The window's restart handler sets the same flag but then
    // also calls requestClose, which is what begins a close.
    m_window.SystemShutdown = on;
}

bool LrScriptObject::RunWatchDog() const {
    // The watchdog answers with a pointer; the script sees just whether there is one.
    return m_window.services().watchdog().RunWatchDog() != nullptr;
}

QString LrScriptObject::PathtoDB() const {
    return m_window.station().PathtoDB();
}

bool LrScriptObject::WaitTimeisup() const {
    return m_window.station().waiter().WaitTimeisup;
}

QString LrScriptObject::slot(int n) const {
    // The properties M1 to M30 read through here anew at each access, so a name may differ before
    // and after a Waitfor.
    MacroEngine* engine = m_window.services().runtime().M(n);
    return engine ? engine->MacroName() : QString();
}

QString LrScriptObject::PresetString(int area, int preset) const {
    const Entered entered(*this);
    if (!entered)
        return QString();
    // The leading :: is needed here and in the similar calls below: without it the name would find
    // this member, which hides the free function of the same name.
    return ::PresetString(m_window.station().tables(), area, preset);
}

QString LrScriptObject::ChannelString(int area, int channel) const {
    const Entered entered(*this);
    if (!entered)
        return QString();
    return ::ChannelString(m_window.station().tables(), area, channel);
}

QString LrScriptObject::AreaString(int area) const {
    const Entered entered(*this);
    if (!entered)
        return QString();
    return ::AreaString(m_window.station().tables(), area);
}

bool LrScriptObject::SendCustomCode(const QString& HexText) {
    const Entered entered(*this);
    if (!entered)
        return false;
    // Looks unused, but its lifetime is the point: it must stay in scope while the send below
    // runs. The same holds for the other `call` locals.
    const ScriptAsking::Call call = asking();
    return ::SendCustomCode(m_window.services().net(), HexText);
}

bool LrScriptObject::SendChannelAtLevel(int Area, int Channel, int Level, int Fade) {
    const Entered entered(*this);
    if (!entered)
        return false;
    const ScriptAsking::Call call = asking();
    return ::SendChannelAtLevel(m_window.services().net(), Area, Channel, Level, Fade);
}

void LrScriptObject::Waitfor(int millisec) {
    const Entered entered(*this);
    if (!entered)
        return;
    // m_waits counts the waits already under way: at 15 the sixteenth still runs, at 16 the
    // seventeenth ends here.
    if (m_waits >= kMostNestedWaits) {
        if (!m_tooDeepSaid) {
            m_tooDeepSaid = true;
            Station& station = m_window.station();
            station.monitor().MonitorAdditem(
                QStringLiteral("System"), QString(), QString(), packet::dateTimeText(station.clock().now()),
                QStringLiteral(
                    "Script's wait ended at once: %1 of its waits were under way, one inside another "
                    "(a promise's reaction that waits, run in a wait)")
                    .arg(kMostNestedWaits),
                QString(), QString(), QString(), QString());
        }
        return;
    }
    // Counted before the wait starts, because a promise reaction that runs inside it may come back
    // into this method and must find the outer wait included. Each path that raises the count has
    // to lower it again, or later waits would be turned away too early.
    ++m_waits;
    m_window.station().waiter().Waitfor(millisec);
    --m_waits;
}

void LrScriptObject::RunMacro(const QString& MacrotoRun) {
    const Entered entered(*this);
    if (!entered)
        return;
    // The macro may still be queued when the script is stopped; the mark is what lets it be taken
    // back.
    const ScriptAsking::Call call = asking();
    m_window.services().runtime().RunMacro(MacrotoRun);
}

void LrScriptObject::CancelThisMacro(const QString& Macro) {
    const Entered entered(*this);
    if (!entered)
        return;
    m_window.services().runtime().CancelThisMacro(Macro);
}

void LrScriptObject::CancelAllMacros(const QString& CallingMacro) {
    const Entered entered(*this);
    if (!entered)
        return;
    m_window.services().runtime().CancelAllMacros(CallingMacro);
}

void LrScriptObject::EnableMacro(const QString& macroname, bool TrueFalse) {
    const Entered entered(*this);
    if (!entered)
        return;
    m_window.services().runtime().EnableMacro(macroname, TrueFalse);
}

void LrScriptObject::sendRS232(const QString& packetText) {
    const Entered entered(*this);
    if (!entered)
        return;
    const ScriptAsking::Call call = asking();
    // A network message is 8 bytes, one character each; the station's own
    // announcements travel as shorter texts on the same road. A longer text,
    // or one with a character that is no byte, is no message of any kind:
    // written, it would reach the network as garbage (a message typed in hex
    // for SendCustomCode, say).
    const qsizetype nonByte = firstNonByte(packetText);
    // Shorter texts pass down to the empty one, for which firstNonByte gives -1. The size is
    // tested in characters, which equals bytes once no character is above 0xFF.
    if (packetText.size() <= packet::kPacketSize && nonByte < 0) {
        m_window.services().net().sendRS232(bytesOf(packetText));
        return;
    }
    // Put together, not by arg(): the script's text may hold "%1" itself.
    const QString what = nonByte >= 0
                             ? QStringLiteral("character ") + QString::number(nonByte + 1) +
                                   QStringLiteral(" of ") + shownText(packetText) + QStringLiteral(" (U+") +
                                   QString::number(int(packetText.at(nonByte).unicode()), 16)
                                       .toUpper()
                                       .rightJustified(4, u'0') +
                                   QStringLiteral(") is no byte")
                             : shownText(packetText) + QStringLiteral(" is ") +
                                   QString::number(packetText.size()) + QStringLiteral(" characters long");
    // A text that is both too long and holds a character that is no byte is reported for the
    // character alone: a U+0100 in third place reads "character 3 of ... (U+0100) is no byte".
    const QString text = QStringLiteral("lr.sendRS232 sent nothing: ") + what +
                         QStringLiteral(", and a network message is 8 characters, one for each of its bytes "
                                        "(\"\\x1C\\x0A...\"). A message written in hex goes with "
                                        "lr.SendCustomCode(\"1C 0A 32 00 00 00 FF\").");
    Station& station = m_window.station();
    // Said on the monitor once a run: a script that sends such texts in a
    // loop would bury every other entry.
    const ScriptAsking::Run run = m_window.scriptRun();
    // An empty optional equals no run, so the first refusal falls through to the monitor.
    // Comparing run numbers instead of keeping a flag lets a new run have its own entry.
    if (m_refusedTextSaid == run) {
        station.AddDebug(text);
        return;
    }
    m_refusedTextSaid = run;
    station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                     packet::dateTimeText(station.clock().now()), text, QString(), QString(),
                                     QString(), QString());
}

void LrScriptObject::ProcessIncomingRS232(const QString& received) {
    const Entered entered(*this);
    if (!entered)
        return;
    // Received lines that a script puts in belong to its run as well, and those not yet handled go
    // when it is stopped.
    const ScriptAsking::Call call = asking();
    m_window.services().net().ProcessIncomingRS232(bytesOf(received));
}

void LrScriptObject::CommsTimeoutTimer_Timer() {
    const Entered entered(*this);
    if (!entered)
        return;
    // Calls the reception's timeout handler directly, without waiting for a timer.
    m_window.services().net().reception().CommsTimeoutTimer_Timer();
}

void LrScriptObject::GetCommsMethod() {
    const Entered entered(*this);
    if (!entered)
        return;
    // Marked although the name reads like a getter: the window sets up the comms again, and the
    // script gets no value back.
    const ScriptAsking::Call call = asking();
    m_window.GetCommsMethod();
}

void LrScriptObject::GetServerVersion(const QString& reply) {
    const Entered entered(*this);
    if (!entered)
        return;
    // The script supplies the reply text itself; the server link takes it in and nothing is
    // returned.
    m_window.services().server().GetServerVersion(reply);
}

void LrScriptObject::GetSensorstoLog() {
    const Entered entered(*this);
    if (!entered)
        return;
    // The loader works on the station and the script gets no result, as with the four loads that
    // follow.
    TableLoaders::GetSensorstoLog(m_window.station());
}

void LrScriptObject::GetAreaPresetEvents() {
    const Entered entered(*this);
    if (!entered)
        return;
    TableLoaders::GetAreaPresetEvents(m_window.station());
}

void LrScriptObject::GetCustomCodeEvents() {
    const Entered entered(*this);
    if (!entered)
        return;
    TableLoaders::GetCustomCodeEvents(m_window.station());
}

void LrScriptObject::GetIndicatorChanges() {
    const Entered entered(*this);
    if (!entered)
        return;
    TableLoaders::GetIndicatorChanges(m_window.station());
}

void LrScriptObject::GetAreaPresetNames() {
    const Entered entered(*this);
    if (!entered)
        return;
    TableLoaders::GetAreaPresetNames(m_window.station());
}

int LrScriptObject::GetPresetforArea(int Area) const {
    const Entered entered(*this);
    // A stopped script reads 0, which lies outside the preset range of 1 to 96.
    if (!entered)
        return 0;
    return TableLoaders::GetPresetforArea(m_window.station(), Area);
}

void LrScriptObject::BringDatabaseUptoDate() {
    const Entered entered(*this);
    if (!entered)
        return;
    // The upgrade object lives for this one statement, and the script does not go on until the
    // call returns.
    SchemaUpgrade(m_window.station()).BringDatabaseUptoDate();
}

void LrScriptObject::GetButtonLabels() {
    const Entered entered(*this);
    if (!entered)
        return;
    m_window.GetButtonLabels();
}

void LrScriptObject::GetButtonChanges() {
    const Entered entered(*this);
    if (!entered)
        return;
    m_window.GetButtonChanges();
}

void LrScriptObject::ButtonChange(int Area, int Preset, const QString& CustomCode) {
    const Entered entered(*this);
    if (!entered)
        return;
    // The decoder's buttonChangeRequested signal leads to the same window method, so a change from
    // a script and one from a received message take one path.
    m_window.ButtonChange(Area, Preset, CustomCode);
}

void LrScriptObject::Command1_Click(int Index) {
    const Entered entered(*this);
    if (!entered)
        return;
    // A click runs the button's macro, so it is marked just as RunMacro is.
    const ScriptAsking::Call call = asking();
    m_window.Command1_Click(Index);
}

void LrScriptObject::RightMouseonButton(int Index) {
    const Entered entered(*this);
    if (!entered)
        return;
    Q_UNUSED(Index);
    // The button assignment editor is not part of this station yet.
}

void LrScriptObject::emailthis(const QString& email) {
    const Entered entered(*this);
    if (!entered)
        return;
    const ScriptAsking::Call call = asking();
    // Filled in by sendEmail and read after a failure. This method returns nothing to the script,
    // so the monitor entry is the one place the reason appears. It is joined with + because the
    // address or the reason may hold a "%1" that arg() would replace.
    QString error;
    if (m_window.services().sendEmail(email, QString(), &error))
        return;
    Station& station = m_window.station();
    station.monitor().MonitorAdditem(
        QStringLiteral("ERROR ***"), QString(), QString(), packet::dateTimeText(station.clock().now()),
        QStringLiteral("E-mail ") + email + QStringLiteral(" was not sent: ") + error, QString(), QString(),
        QString(), QString());
}
