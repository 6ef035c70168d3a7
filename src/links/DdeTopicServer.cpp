#include "links/DdeTopicServer.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/DdeStatusItems.h"
#include "netlink/NetSenders.h"

#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <cmath>
#include <optional>

namespace {

const QString kSetArea = QStringLiteral("SetArea");
const QString kStatusArea = QStringLiteral("StatusArea");
const QString kStatusofAreaPreset = QStringLiteral("StatusofAreaPreset");
const QString kSetAreaPreset = QStringLiteral("SetAreaPreset");
const QString kRequestAreaPreset = QStringLiteral("RequestAreaPreset");
const QString kMacro = QStringLiteral("Macro");
const QString kArea1 = QStringLiteral("Area1");

// The area of a set item ("SetArea12" -> 12), 0 for any other item.
int setItemArea(const QString& item) {
    if (item == kArea1)
        return 1;
    if (!item.startsWith(kSetArea) || item == kSetAreaPreset)
        return 0;
    bool ok = false;
    const int n = item.mid(kSetArea.size()).toInt(&ok);
    return ok && n >= 1 && n <= 255 && QString::number(n) == item.mid(kSetArea.size()) ? n : 0;
}

// The items only the station writes (the names of the topic's items are
// checked before this is asked).
bool isStatusItem(const QString& item) {
    return item == kStatusofAreaPreset || item.startsWith(kStatusArea);
}

// A text that is wholly one whole number (blanks around it allowed).
std::optional<int> wholeNumber(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d{1,9})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// The number a text starts with, as a 16-bit whole number; nothing when it
// does not fit (such a poke is passed over).
std::optional<int> leadingWhole(const QString& text) {
    const double v = std::nearbyint(leadingNumber(text));
    if (v < -32768 || v > 32767)
        return std::nullopt;
    return int(v);
}

} // namespace

// ------------------------------------------------------------------ adaptor

DdeTopicAdaptor::DdeTopicAdaptor(DDEForm2& server) : QObject(&server), m_server(server) {
    connect(&server, &DDEForm2::ItemChanged, this, &DdeTopicAdaptor::ItemChanged);
}

QString DdeTopicAdaptor::Request(const QString& item) {
    if (!m_server.hasItem(item)) {
        if (calledFromDBus())
            sendErrorReply(QLatin1String(ddetopic::kUnknownItem), QStringLiteral("No item ") + item);
        return {};
    }
    return m_server.item(item);
}

void DdeTopicAdaptor::Poke(const QString& item, const QString& text) {
    if (!m_server.Poke(item, text) && calledFromDBus())
        sendErrorReply(QLatin1String(ddetopic::kUnknownItem), QStringLiteral("No item ") + item);
}

// ------------------------------------------------------------------ server

DDEForm2::DDEForm2(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status,
                   QWidget* parent)
    : QWidget(parent), m_station(station), m_net(net), m_runtime(runtime), m_status(status),
      m_adaptor(new DdeTopicAdaptor(*this)), m_bus(QString()) {
    setObjectName(QStringLiteral("DDEForm2"));
    setWindowTitle(QStringLiteral("DDE Communications"));
    for (int n = 1; n <= 255; ++n)
        m_statusNames.insert(DdeStatusItems::statusAreaItem(n), n);
    connect(&m_status, &DdeStatusItems::itemChanged, this, &DDEForm2::statusChanged);
}

DDEForm2::~DDEForm2() {
    Form_Unload();
}

void DDEForm2::Form_Load(const QDBusConnection& bus) {
    if (m_loaded)
        return;
    m_items.clear();
    for (int n = 1; n <= 255; ++n) {
        m_items.insert(kSetArea + QString::number(n), QStringLiteral("Unknown"));
        m_items.insert(kStatusArea + QString::number(n), QStringLiteral("Unknown"));
    }
    m_items.insert(kStatusofAreaPreset, QStringLiteral("StatusofAreaPreset"));
    m_items.insert(kSetAreaPreset, QStringLiteral("SetAreaPreset"));
    m_items.insert(kRequestAreaPreset, QStringLiteral("RequestAreaPreset"));
    m_items.insert(kMacro, QStringLiteral("Macroname"));
    m_items.insert(kArea1, QStringLiteral("Area1"));
    m_loaded = true;
    m_status.DDEServerLoaded = true;

    m_bus = bus;
    const QString service = QLatin1String(ddetopic::kService);
    if (!m_bus.isConnected()) {
        warn(QStringLiteral("The DDE server is not offered: no session bus (") + m_bus.lastError().message() +
             QLatin1Char(')'));
        return;
    }
    if (!m_bus.registerObject(QLatin1String(ddetopic::kPath), m_adaptor,
                              QDBusConnection::ExportScriptableSlots |
                                  QDBusConnection::ExportScriptableSignals)) {
        warn(QStringLiteral("The DDE server is not offered: its path is taken on the session bus"));
        return;
    }
    if (!m_bus.registerService(service)) {
        m_bus.unregisterObject(QLatin1String(ddetopic::kPath));
        warn(QStringLiteral("The DDE server is not offered: the name ") + service +
             QStringLiteral(" is taken on the session bus"));
        return;
    }
    m_offered = true;
}

void DDEForm2::Form_Unload() {
    if (!m_loaded)
        return;
    m_status.DDEServerLoaded = false;
    if (m_offered) {
        m_bus.unregisterService(QLatin1String(ddetopic::kService));
        m_bus.unregisterObject(QLatin1String(ddetopic::kPath));
        m_offered = false;
    }
    m_items.clear();
    m_loaded = false;
}

bool DDEForm2::Poke(const QString& item, const QString& text) {
    if (!m_loaded || !m_items.contains(item))
        return false;
    // The status items belong to the station: every client reads them, so
    // one client's poke must not change what the others see.
    if (isStatusItem(item))
        return true;
    setItem(item, text);
    runAction(item, text, false);
    return true;
}

void DDEForm2::setItem(const QString& item, const QString& text) {
    m_items.insert(item, text);
    emit ItemChanged(item, text);
}

// A reset is itself a change of the item and runs the action once more with
// the reset text: "0" recalls preset 0, which sends nothing, and the empty
// text is passed over.
void DDEForm2::runAction(const QString& item, const QString& text, bool reset) {
    auto resetTo = [&](const QString& value) {
        if (reset)
            return;
        setItem(item, value);
        runAction(item, value, true);
    };

    if (const int area = setItemArea(item)) {
        // Only a whole number 0-96 acts; anything else stays as poked.
        const std::optional<int> preset = wholeNumber(text);
        if (!preset || *preset < 0 || *preset >= 97)
            return;
        GoAreaPreset(m_net, area, *preset);
        // Sending lets other events run, an unload among them.
        if (!m_loaded)
            return;
        resetTo(QStringLiteral("0"));
        return;
    }
    if (text.isEmpty())
        return;
    if (item == kSetAreaPreset) {
        const std::optional<int> area = leadingWhole(text);
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        if (area && *area >= 0 && *area < 256 && comma >= 1) {
            const std::optional<int> preset = leadingWhole(text.mid(comma + 1));
            if (preset && *preset != 0)
                GoAreaPreset(m_net, *area, *preset);
        }
        if (!m_loaded)
            return;
        resetTo(QString());
    } else if (item == kRequestAreaPreset) {
        const std::optional<int> area = leadingWhole(text);
        if (area && *area >= 0 && *area < 256)
            AskforCurrentPreset(m_net, *area);
        if (!m_loaded)
            return;
        resetTo(QString());
    } else if (item == kMacro) {
        // The name is data: the macro cue looks it up with bound values.
        m_runtime.RunMacro(text);
        resetTo(QString());
    }
}

void DDEForm2::statusChanged(const QString& statusItem, const QString& text) {
    if (!m_loaded)
        return;
    if (statusItem == DdeStatusItems::statusofAreaPresetItem()) {
        setItem(kStatusofAreaPreset, text);
        return;
    }
    if (const int area = m_statusNames.value(statusItem))
        setItem(kStatusArea + QString::number(area), text);
}

void DDEForm2::warn(const QString& text) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(), monitor.nowStamp(), text,
                           QString(), QString(), QString(), QString());
}
