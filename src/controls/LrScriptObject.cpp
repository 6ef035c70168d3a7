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

namespace {

QByteArray bytesOf(const QString& text) {
    // One character per byte, as packet texts are written.
    return text.toLatin1();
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
    m_window.services().net().sendRS232(bytesOf(packetText));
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
