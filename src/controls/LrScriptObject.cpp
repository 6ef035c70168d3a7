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

QByteArray bytesOf(const QString& text) {
    // One character per byte, as packet texts are written.
    return text.toLatin1();
}

// The first character of `text` that is no byte, or -1.
qsizetype firstNonByte(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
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
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            shown += QStringLiteral("\\x") + QString::number(int(c), 16).toUpper().rightJustified(2, u'0');
        else
            shown += text.at(i);
    }
    if (text.size() > kShownChars)
        shown += QChar(0x2026);
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

} // namespace

LrScriptObject::LrScriptObject(Lumaroth& window) : m_window(window) {
    setObjectName(QStringLiteral("lr"));
}

ScriptAsking::Call LrScriptObject::asking() const {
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
    for (const QByteArray& item : m_window.services().net().outbox().CommsOutputbox())
        out << QString::fromLatin1(item);
    return out;
}

bool LrScriptObject::SystemShutdown() const {
    return m_window.SystemShutdown;
}

void LrScriptObject::setSystemShutdown(bool on) {
    m_window.SystemShutdown = on;
}

bool LrScriptObject::RunWatchDog() const {
    return m_window.services().watchdog().RunWatchDog() != nullptr;
}

QString LrScriptObject::PathtoDB() const {
    return m_window.station().PathtoDB();
}

bool LrScriptObject::WaitTimeisup() const {
    return m_window.station().waiter().WaitTimeisup;
}

QString LrScriptObject::slot(int n) const {
    MacroEngine* engine = m_window.services().runtime().M(n);
    return engine ? engine->MacroName() : QString();
}

QString LrScriptObject::PresetString(int area, int preset) const {
    return ::PresetString(m_window.station().tables(), area, preset);
}

QString LrScriptObject::ChannelString(int area, int channel) const {
    return ::ChannelString(m_window.station().tables(), area, channel);
}

QString LrScriptObject::AreaString(int area) const {
    return ::AreaString(m_window.station().tables(), area);
}

bool LrScriptObject::SendCustomCode(const QString& HexText) {
    const ScriptAsking::Call call = asking();
    return ::SendCustomCode(m_window.services().net(), HexText);
}

bool LrScriptObject::SendChannelAtLevel(int Area, int Channel, int Level, int Fade) {
    const ScriptAsking::Call call = asking();
    return ::SendChannelAtLevel(m_window.services().net(), Area, Channel, Level, Fade);
}

void LrScriptObject::Waitfor(int millisec) {
    m_window.station().waiter().Waitfor(millisec);
}

void LrScriptObject::RunMacro(const QString& MacrotoRun) {
    const ScriptAsking::Call call = asking();
    m_window.services().runtime().RunMacro(MacrotoRun);
}

void LrScriptObject::CancelThisMacro(const QString& Macro) {
    m_window.services().runtime().CancelThisMacro(Macro);
}

void LrScriptObject::CancelAllMacros(const QString& CallingMacro) {
    m_window.services().runtime().CancelAllMacros(CallingMacro);
}

void LrScriptObject::EnableMacro(const QString& macroname, bool TrueFalse) {
    m_window.services().runtime().EnableMacro(macroname, TrueFalse);
}

void LrScriptObject::sendRS232(const QString& packetText) {
    const ScriptAsking::Call call = asking();
    // A network message is 8 bytes, one character each; the station's own
    // announcements travel as shorter texts on the same road. A longer text,
    // or one with a character that is no byte, is no message of any kind:
    // written, it would reach the network as garbage (a message typed in hex
    // for SendCustomCode, say).
    const qsizetype nonByte = firstNonByte(packetText);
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
    const QString text = QStringLiteral("lr.sendRS232 sent nothing: ") + what +
                         QStringLiteral(", and a network message is 8 characters, one for each of its bytes "
                                        "(\"\\x1C\\x0A...\"). A message written in hex goes with "
                                        "lr.SendCustomCode(\"1C 0A 32 00 00 00 FF\").");
    Station& station = m_window.station();
    // Said on the monitor once a run: a script that sends such texts in a
    // loop would bury every other entry.
    const ScriptAsking::Run run = m_window.scriptRun();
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
    const ScriptAsking::Call call = asking();
    m_window.services().net().ProcessIncomingRS232(bytesOf(received));
}

void LrScriptObject::CommsTimeoutTimer_Timer() {
    m_window.services().net().reception().CommsTimeoutTimer_Timer();
}

void LrScriptObject::GetCommsMethod() {
    const ScriptAsking::Call call = asking();
    m_window.GetCommsMethod();
}

void LrScriptObject::GetServerVersion(const QString& reply) {
    m_window.services().server().GetServerVersion(reply);
}

void LrScriptObject::GetSensorstoLog() {
    TableLoaders::GetSensorstoLog(m_window.station());
}

void LrScriptObject::GetAreaPresetEvents() {
    TableLoaders::GetAreaPresetEvents(m_window.station());
}

void LrScriptObject::GetCustomCodeEvents() {
    TableLoaders::GetCustomCodeEvents(m_window.station());
}

void LrScriptObject::GetIndicatorChanges() {
    TableLoaders::GetIndicatorChanges(m_window.station());
}

void LrScriptObject::GetAreaPresetNames() {
    TableLoaders::GetAreaPresetNames(m_window.station());
}

int LrScriptObject::GetPresetforArea(int Area) const {
    return TableLoaders::GetPresetforArea(m_window.station(), Area);
}

void LrScriptObject::BringDatabaseUptoDate() {
    SchemaUpgrade(m_window.station()).BringDatabaseUptoDate();
}

void LrScriptObject::GetButtonLabels() {
    m_window.GetButtonLabels();
}

void LrScriptObject::GetButtonChanges() {
    m_window.GetButtonChanges();
}

void LrScriptObject::ButtonChange(int Area, int Preset, const QString& CustomCode) {
    m_window.ButtonChange(Area, Preset, CustomCode);
}

void LrScriptObject::Command1_Click(int Index) {
    const ScriptAsking::Call call = asking();
    m_window.Command1_Click(Index);
}

void LrScriptObject::RightMouseonButton(int Index) {
    Q_UNUSED(Index);
    // The button assignment editor is not part of this station yet.
}

void LrScriptObject::emailthis(const QString& email) {
    const ScriptAsking::Call call = asking();
    QString error;
    if (m_window.services().sendEmail(email, QString(), &error))
        return;
    Station& station = m_window.station();
    station.monitor().MonitorAdditem(
        QStringLiteral("ERROR ***"), QString(), QString(), packet::dateTimeText(station.clock().now()),
        QStringLiteral("E-mail ") + email + QStringLiteral(" was not sent: ") + error, QString(), QString(),
        QString(), QString());
}
