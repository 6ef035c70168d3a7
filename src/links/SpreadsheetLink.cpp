/*
 * Links the station's areas to a peer on D-Bus as if through spreadsheet cells: column 2 carries
 * the preset each area is in, column 3 brings the peer's requests. The first activation subscribes
 * to the peer's changes and asks for every request cell; the last answer leads to finishLink,
 * which starts the three timers unless an answer timed out. From then on one timer copies presets
 * into the labels and pokes changes to the peer, one compares requests with presets and queues
 * those not yet met, and one carries out a single queued request per tick. The labels are the
 * working state, not just display: the request label holds what is still asked for, the preset
 * label what was last reported.
 */
#include "links/SpreadsheetLink.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "links/DdeTopicServer.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetSenders.h"

#include <QCloseEvent>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Shown both for a peer that answers too late and for one that is missing.
const QString kTimeout = QStringLiteral("Could not establish DDE Link. Timeout");

// What a row keeps room for of the peer's answers: a preset's name.
constexpr int kPeerChars = 30;

// Areas start at row 4, so area 1 is "R4C2" for its preset and "R4C3" for its request.
// peerItemChanged takes the same 3 off again; the two must change together.
QString cell(int area, int column) {
    return QStringLiteral("R%1C%2").arg(area + 3).arg(column);
}

} // namespace

DDEform::DDEform(Station& station, NetLink& net, MacroRuntime& runtime, const QDBusConnection& bus,
                 QWidget* parent)
    : QWidget(parent), m_station(station), m_net(net), m_runtime(runtime), m_bus(bus) {
    setObjectName(QStringLiteral("DDEform"));
    setWindowTitle(QStringLiteral("DDE communications"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The timers are members, destroyed before the base class deletes its children, so having the
    // window as parent does not delete them twice.
    for (QTimer* t : {&Checkarraytimer, &comparetimer, &RequestsTimer})
        t->setParent(this);
    Checkarraytimer.setObjectName(QStringLiteral("Checkarraytimer"));
    Checkarraytimer.setInterval(1000);
    comparetimer.setObjectName(QStringLiteral("comparetimer"));
    comparetimer.setInterval(1000);
    RequestsTimer.setObjectName(QStringLiteral("RequestsTimer"));
    RequestsTimer.setInterval(50);
    connect(&Checkarraytimer, &QTimer::timeout, this, &DDEform::Checkarraytimer_Timer);
    connect(&comparetimer, &QTimer::timeout, this, &DDEform::comparetimer_Timer);
    connect(&RequestsTimer, &QTimer::timeout, this, &DDEform::RequestsTimer_Timer);

    m_peer = m_station.userSettings().text(QLatin1String(kPeerKey)).trimmed();
    m_topic = m_station.userSettings().text(QLatin1String(kTopicKey)).trimmed();
    if (m_topic.isEmpty())
        m_topic = QLatin1String(kDefaultTopic);

    auto* layout = new QVBoxLayout(this);
    auto* headers = new QHBoxLayout;
    headers->addWidget(new QLabel(QStringLiteral("Area"), this));
    headers->addWidget(new QLabel(QStringLiteral("Area is in Preset"), this));
    headers->addWidget(new QLabel(QStringLiteral("Incoming Requests"), this));
    layout->addLayout(headers);
    buildRows();
    m_statuslabel = new QLabel(this);
    m_statuslabel->setObjectName(QStringLiteral("statuslabel"));
    layout->addWidget(m_statuslabel);
    m_exitbutton = new QPushButton(QStringLiteral("Exit"), this);
    m_exitbutton->setObjectName(QStringLiteral("exitbutton"));
    m_exitbutton->hide();
    connect(m_exitbutton, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(m_exitbutton);
    resize(420, 480);
}

DDEform::~DDEform() {
    if (m_linked && !m_peer.isEmpty())
        m_bus.disconnect(m_peer, m_topic, QLatin1String(ddetopic::kInterface), QStringLiteral("ItemChanged"),
                         this, SLOT(peerItemChanged(QString, QString)));
}

// Needs the constructor's QVBoxLayout already in place, because the last step casts layout() to
// it. Rows are appended from area 1 upwards.
void DDEform::buildRows() {
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    m_VScroll1 = area->verticalScrollBar();
    m_VScroll1->setObjectName(QStringLiteral("VScroll1"));
    auto* holder = new QWidget(area);
    auto* grid = new QGridLayout(holder);
    grid->setVerticalSpacing(2);
    for (int i = 1; i <= kAreas; ++i) {
        Row r;
        r.number = new QLabel(QString::number(i), holder);
        r.number->setObjectName(QStringLiteral("AreaNumberLabel_%1").arg(i));
        // What the peer sends shows as it came.
        r.preset = literal::label(holder);
        r.preset->setObjectName(QStringLiteral("AreaisinPresetLabel_%1").arg(i));
        r.request = literal::label(holder);
        r.request->setObjectName(QStringLiteral("IncomingRequestlabel_%1").arg(i));
        // The peer's answers are as long as it makes them.
        textroom::showBeginning(r.preset, kPeerChars);
        textroom::showBeginning(r.request, kPeerChars);
        grid->addWidget(r.number, i, 0);
        grid->addWidget(r.preset, i, 1);
        grid->addWidget(r.request, i, 2);
        m_rows.append(r);
    }
    area->setWidget(holder);
    static_cast<QVBoxLayout*>(layout())->addWidget(area, 1);
}

bool DDEform::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(e);
}

// Ticks stop here at once, while the window itself is deleted later, when control is back in the
// event loop.
void DDEform::closeEvent(QCloseEvent* e) {
    Checkarraytimer.stop();
    comparetimer.stop();
    RequestsTimer.stop();
    QWidget::closeEvent(e);
}

// Later activations only restart the timers, and not while answers are outstanding. After a
// timeout this is the way they get started.
void DDEform::Form_Activate() {
    if (m_FirstActivation) {
        m_FirstActivation = false;
        startLink();
        return; // the timers start when the peer has answered
    }
    if (m_pending == 0)
        runTimers();
}

void DDEform::startLink() {
    m_statuslabel->setText(QStringLiteral("please wait - linking DDE"));
    // With no peer named or no bus, m_linked stays false: poke then does nothing, yet the timers
    // still run and the labels follow the presets.
    if (m_peer.isEmpty() || !m_bus.isConnected()) {
        m_peerMissing = true;
        finishLink();
        return;
    }
    // Advise links on column 3: the peer tells every change of a cell.
    m_bus.connect(m_peer, m_topic, QLatin1String(ddetopic::kInterface), QStringLiteral("ItemChanged"), this,
                  SLOT(peerItemChanged(QString, QString)));
    m_linked = true;
    // Each request cell is asked for once, as a new link reads its value.
    m_pending = kAreas;
    // The subscription comes before these reads, so a change made in between is not lost. The full
    // count is set before the first call, so finishLink waits for the last answer.
    for (int i = 1; i <= kAreas; ++i) {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            m_peer, m_topic, QLatin1String(ddetopic::kInterface), QStringLiteral("Request"));
        msg << cell(i, 3);
        // The window owns the watcher, so an answer arriving after the window is gone calls
        // nothing.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(msg, m_linkTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, i](QDBusPendingCallWatcher* w) { linkAnswered(i, w); });
    }
}

// Runs once for each area, whether the call succeeded or failed; a path that skipped the countdown
// would keep the timers from ever starting.
void DDEform::linkAnswered(int area, QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QString> reply = *call;
    if (reply.isValid()) {
        IncomingRequestlabel(area)->setText(reply.value());
    } else {
        const QDBusError::ErrorType type = reply.error().type();
        if (type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut)
            m_timedOut = true;
        else if (type == QDBusError::ServiceUnknown)
            m_peerMissing = true;
        // Any other error of one cell is passed over.
    }
    if (--m_pending == 0)
        finishLink();
}

void DDEform::finishLink() {
    if (m_timedOut || m_peerMissing) {
        m_statuslabel->setText(kTimeout);
        showMessageWithoutWaiting(this, kTimeout, QMessageBox::Critical);
        // A peer that does not answer ends the activation; one that is not
        // there yet leaves the window running, served once it appears.
        if (m_timedOut)
            return;
    } else {
        // Only area 1 is poked here; the others go out through setPresetLabel when their text
        // changes.
        poke(cell(1, 2), AreaisinPresetLabel(1)->text());
        m_statuslabel->setText(QString());
    }
    runTimers();
}

void DDEform::runTimers() {
    Checkarraytimer.start();
    comparetimer.start();
    RequestsTimer.start();
    m_exitbutton->show();
}

void DDEform::peerItemChanged(const QString& item, const QString& text) {
    // Only column 3 is accepted, so the column 2 cells poked from here are never taken for
    // requests. "R4C3" gives area 1; "R3C3" gives 0 and is dropped by the range check.
    static const QRegularExpression re(QStringLiteral("^R(\\d{1,3})C3$"));
    const QRegularExpressionMatch m = re.match(item);
    if (!m.hasMatch())
        return;
    const int area = m.captured(1).toInt() - 3;
    if (area >= 1 && area <= kAreas)
        IncomingRequestlabel(area)->setText(text);
}

void DDEform::poke(const QString& item, const QString& text) {
    if (!m_linked)
        return;
    QDBusMessage msg = QDBusMessage::createMethodCall(m_peer, m_topic, QLatin1String(ddetopic::kInterface),
                                                      QStringLiteral("Poke"));
    msg << item << text;
    // Errors of a poke are of no consequence: the next change pokes again.
    m_bus.call(msg, QDBus::NoBlock);
}

// The label doubles as the record of the last value poked, so the once-a-second refresh sends
// nothing while a preset stays the same.
void DDEform::setPresetLabel(int area, const QString& text) {
    QLabel* label = AreaisinPresetLabel(area);
    if (label->text() == text)
        return;
    label->setText(text);
    poke(cell(area, 2), text);
}

void DDEform::Checkarraytimer_Timer() {
    const SharedTables& tables = m_station.tables();
    for (int i = 1; i <= kAreas; ++i) {
        const int preset = tables.AreaPreset[i];
        setPresetLabel(i, preset == 0 ? QStringLiteral("unknown") : QString::number(preset));
    }
}

void DDEform::comparetimer_Timer() {
    for (int i = 1; i <= kAreas; ++i) {
        QString t = IncomingRequestlabel(i)->text();
        if (t.isEmpty())
            continue;
        // A cell's text may end in CR LF: "12\r\n" is compared as "12", though the label keeps the
        // full text.
        const qsizetype cr = t.indexOf(QLatin1Char('\r'));
        if (cr >= 0)
            t.truncate(cr);
        if (t.trimmed().isEmpty())
            continue;
        // A preset request stays in force until the area shows it, as text.
        if (t != AreaisinPresetLabel(i)->text())
            QueueAreaRequest(i);
        else
            IncomingRequestlabel(i)->clear();
    }
}

void DDEform::QueueAreaRequest(int Index) {
    if (Index < 1 || Index > kAreas)
        return;
    // One entry per area at most: an unmet request comes by every second and would otherwise pile
    // up. The entry keeps the text it was queued with; a newer one waits for a later comparison.
    for (const auto& item : std::as_const(m_queue))
        if (item.first == Index)
            return;
    m_queue.append({Index, QStringLiteral("A:%1P:%2").arg(Index).arg(IncomingRequestlabel(Index)->text())});
}

void DDEform::RequestsTimer_Timer() {
    if (m_queue.isEmpty())
        return;
    // Drops the CR LF that the queued label text may still carry.
    QString s = m_queue.first().second;
    if (s.contains(QLatin1Char('\r')))
        s.chop(2);
    // "A:3P:12" has "P:" at 3, giving area 3 and text "12". The first match is the right one even
    // if a macro name contains "P:", since only digits stand before it.
    const qsizetype p = s.indexOf(QStringLiteral("P:"));
    const int area = s.mid(2, p - 2).toInt();
    const QString text = s.mid(p + 2).left(kMaxRequest);
    const double preset = std::nearbyint(leadingNumber(text));
    // Removed first: sending lets other events run, a new tick among them.
    m_queue.removeFirst();
    // The range is tested on the double, before the cast, so a huge number never reaches int.
    // Halves round to even: 0.5 becomes 0 and is treated as a macro name, 1.5 becomes preset 2.
    if (preset >= 1 && preset <= 96) {
        // The request label is left alone here; comparetimer_Timer clears it once the area shows
        // the preset, and queues the request again until then.
        GoAreaPreset(m_net, area, int(preset));
    } else if (!text.isEmpty()) {
        // The name is data: the macro cue looks it up with bound values.
        m_runtime.RunMacro(text);
        // A macro name has no preset to match it, so without this the next comparison would queue
        // the macro again.
        if (QLabel* label = IncomingRequestlabel(area))
            label->clear();
    }
}
