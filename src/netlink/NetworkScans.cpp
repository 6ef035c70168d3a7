/*
 * Asks the network questions at a timed pace and gathers what the sensor window shows. The
 * constructor ties four station timers to their handlers: channel-level requests, the area scan,
 * the heartbeat and the sensor poll. Each tick does one small step, so a long list of questions is
 * spread over time instead of being sent in one burst. Replies are not awaited here; the sensor
 * poll finds them in the shared tables when it next runs.
 */
#include "netlink/NetworkScans.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr int kMinuteMs = 60000;

} // namespace

NetworkScans::NetworkScans(Station& station, NetLink& net, QObject* parent)
    : QObject(parent), m_station(station), m_net(net) {
    StationTimers& timers = m_station.timers();
    connect(&timers.ChannelRequestsTimer, &QTimer::timeout, this, &NetworkScans::ChannelRequestsTimer_Timer);
    connect(&timers.FindAllAreasTimer, &QTimer::timeout, this, &NetworkScans::FindAllAreasTimer_Timer);
    connect(&timers.HeartBeatTimer, &QTimer::timeout, this, &NetworkScans::HeartBeatTimer_Timer);
    connect(&timers.SensorloggingTimer, &QTimer::timeout, this, &NetworkScans::SensorloggingTimer_Timer);
}

// The query groups by area and channel, so several lamps on one channel give a single request. The
// old requests are gone before the query runs, so a failing query leaves none waiting for this
// area.
void NetworkScans::QueueChannelRequests(int Area) {
    // Requests still waiting for this area are replaced by a fresh set, in
    // one pass: the drain only takes entries on its own tick.
    ChannelRequestsList.removeIf(
        [Area](const ChannelRequest& request) { return request.area.toInt() == Area; });

    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("SELECT LampFittingsonChannel.Area, LampFittingsonChannel.Channel"
                             " FROM LampFittingsonChannel"
                             " GROUP BY LampFittingsonChannel.Area, LampFittingsonChannel.Channel"
                             " HAVING LampFittingsonChannel.Area = ?"));
    q.addBindValue(Area);
    if (!q.exec()) {
        m_station.AddDebug(QStringLiteral("QueueChannelRequests: ") + q.lastError().text());
        return;
    }
    QTimer& drain = m_station.timers().ChannelRequestsTimer;
    while (q.next()) {
        ChannelRequestsList.append({QString::number(Area), q.value(1).toInt()});
        // Switched on, not restarted: reports coming faster than the drain's
        // interval would otherwise keep it from ever firing.
        if (!drain.isActive())
            drain.start();
    }
}

// Takes one request per tick, oldest first. The timer stops on the tick that finds the list empty,
// which is the one after the last request; a request out of range uses up its tick.
void NetworkScans::ChannelRequestsTimer_Timer() {
    if (ChannelRequestsList.isEmpty()) {
        m_station.timers().ChannelRequestsTimer.stop();
        return;
    }
    const ChannelRequest request = ChannelRequestsList.takeFirst();
    const int area = request.area.toInt();
    // A lamp stored on a channel the network cannot name would otherwise ask
    // for the level of some other channel.
    if (area < 0 || area > 255 || request.channel < 1 || request.channel > 256) {
        m_station.AddDebug(
            QStringLiteral("RequestlevelofChannel: area %1 channel %2 out of range, nothing sent")
                .arg(request.area)
                .arg(request.channel));
        return;
    }
    // RequestlevelofChannel: "1C " area, channel - 1, " 61 00 00 ff" and the checksum.
    m_net.sendRS232(packet::make(packet::kAreaSync, static_cast<quint8>(area),
                                 static_cast<quint8>(request.channel - 1), packet::kOpRequestChannelLevel,
                                 0x00, 0x00, packet::kJoin));
}

// Calling this during a scan begins again at area 1.
void NetworkScans::startAreaScan() {
    ScanArea = 0;
    m_station.timers().FindAllAreasTimer.start();
}

void NetworkScans::FindAllAreasTimer_Timer() {
    if (ScanArea == 0)
        ScanArea = 1;
    AskforCurrentPreset(m_net, ScanArea);
    ++ScanArea;
    // Area 255 is still asked; the step to 256 then ends the scan, so a full run takes 255 ticks.
    if (ScanArea > 255) {
        ScanArea = 0;
        m_station.timers().FindAllAreasTimer.stop();
    }
}

void NetworkScans::HeartBeatTimer_Timer() {
    ++HeartBeatCount;
    if (HeartBeatCount >= 10) {
        m_station.monitor().MonitorAdditem(
            QStringLiteral("HeartBeat"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
            QStringLiteral("Lumaroth Lives"), QString(), QString(), QString(), QString());
        HeartBeatCount = 0;
    }
}

// Appending may move the list's storage, so a reference obtained earlier is valid only if no later
// call has to grow the list.
NetworkScans::SensorRow& NetworkScans::sensorRow(int row) {
    while (m_sensorRows.size() <= row)
        m_sensorRows.append(SensorRow{});
    return m_sensorRows[row];
}

// Handles one sensor per poll: first it collects the result of the sensor asked last time, then it
// asks the next one. A full round of the list therefore takes as many polls as there are sensors.
void NetworkScans::SensorloggingTimer_Timer() {
    SharedTables& t = m_station.tables();
    QTimer& timer = m_station.timers().SensorloggingTimer;
    const SensorPollSettings& poll = t.sensorPoll;

    // Ticks are counted until the interval is reached. With 5 minutes and 30 seconds set, ticks 1
    // to 4 return, tick 5 switches the timer to 30 seconds, and tick 6 restores the minute, clears
    // the count and polls. With 0 seconds, tick 5 polls itself. With 0 minutes, each tick polls
    // and the timer's interval is left alone.
    if (poll.LogIntervalMinutes > 0) {
        ++SensorMinuteCount;
        if (SensorMinuteCount < poll.LogIntervalMinutes)
            return;
        if (SensorMinuteCount == poll.LogIntervalMinutes && poll.LogIntervalSeconds > 0) {
            timer.setInterval(poll.LogIntervalSeconds * 1000);
            return;
        }
        timer.setInterval(kMinuteMs);
        SensorMinuteCount = 0;
    }

    const int count = qBound(0, int(t.SensorstoLogCount), SharedTables::kSensorBoxes - 1);
    if (count == 0) {
        timer.stop();
        return;
    }
    // Wraps after the last sensor and also recovers when the list has become shorter than the
    // position.
    if (SensorPollPosition <= 0 || SensorPollPosition > count)
        SensorPollPosition = 1;
    // With three sensors and position 1, the previous one is 3. With a single sensor, previous and
    // current are the same row.
    const int previous = SensorPollPosition == 1 ? count : SensorPollPosition - 1;
    const int previousBox = t.SensorstoLog[previous];
    sensorRow(count); // every row exists before references are taken

    SensorRow& prevRow = sensorRow(previous);
    prevRow.box = previousBox;
    if (SharedTables::validSensorBox(previousBox)) {
        // The poll writes -1 when it asks, so a -1 still standing one poll later means no reading
        // has arrived. This must be read before the reset further down, which with a single sensor
        // hits the same box.
        if (t.SensorLux[previousBox] == -1) {
            prevRow.noAnswer = true;
            prevRow.lux = QStringLiteral("???");
        } else {
            prevRow.noAnswer = false;
            const qint64 corrected = qRound64(t.SensorLux[previousBox] * t.SensorCalibration[previousBox]);
            prevRow.lux = corrected == 0 ? QString() : QString::number(corrected);
            prevRow.respondedAt = m_station.clock().now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        }
    }

    const int box = t.SensorstoLog[SensorPollPosition];
    if (SharedTables::validSensorBox(box)) {
        // Cleared before the request is sent, so an old reading cannot pass for the answer to this
        // one.
        t.SensorLux[box] = -1;
        // Box 18 gives "5C A5 12 09 00 00 ff", seven bytes to which SendCustomCode adds the
        // checksum.
        const QString request = QStringLiteral("5C A5 ") + packet::twoDigitHex(static_cast<quint8>(box)) +
                                QStringLiteral(" 09 00 00 ff");
        SendCustomCode(m_net, request);
    }

    SensorRow& row = sensorRow(SensorPollPosition);
    row.box = box;
    if (m_sensorFormVisible) {
        // Clear first, then set: with a single sensor both references name one row, and the
        // opposite order would lose its mark.
        prevRow.askedLast = false;
        row.askedLast = true;
    }
    emit sensorRowChanged(previous, m_sensorRows[previous]);
    if (previous != SensorPollPosition)
        emit sensorRowChanged(SensorPollPosition, m_sensorRows[SensorPollPosition]);
    ++SensorPollPosition;
}
