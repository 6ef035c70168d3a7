#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Station;
class NetLink;

// The station's own questions to the network and its sign of life, each on its
// main-window timer: the channel-level request drain, the area scan, the
// heartbeat and the sensor poll. The answers come back through the inbox.
class NetworkScans : public QObject {
    Q_OBJECT
public:
    // One waiting channel-level request.
    struct ChannelRequest {
        QString area; // the area in decimal
        int channel;  // from 1
    };

    // What the sensor window's row of a polled sensor shows.
    struct SensorRow {
        int box = 0;
        bool noAnswer = false;  // box number shown on red, lux "???"
        QString lux;            // corrected lux, "###"
        QString respondedAt;    // "DD/MM/YYYY HH:MM:SS"
        bool askedLast = false; // the "Log?" mark of the sensor asked last
    };

    NetworkScans(Station& station, NetLink& net, QObject* parent = nullptr);

    // Drops the waiting requests of the area and queues one per lamp channel of
    // the area (LampFittingsonChannel), switching the drain on.
    void QueueChannelRequests(int Area);

    void ChannelRequestsTimer_Timer();
    void FindAllAreasTimer_Timer();
    void HeartBeatTimer_Timer();
    void SensorloggingTimer_Timer();

    // Starts an area scan from area 1 (nothing in the station starts it by itself).
    void startAreaScan();

    QList<ChannelRequest> ChannelRequestsList;
    int ScanArea = 0;
    int HeartBeatCount = 0;
    int SensorMinuteCount = 0;
    int SensorPollPosition = 0;

    // Row r (from 1) shows the sensor at position r of SensorstoLog; index 0 unused.
    const QList<SensorRow>& sensorRows() const { return m_sensorRows; }
    // Whether the sensor window is shown (its "Log?" marks follow the poll only then).
    void setSensorFormVisible(bool visible) { m_sensorFormVisible = visible; }

signals:
    // A row of the sensor window changed (row from 1).
    void sensorRowChanged(int row, const NetworkScans::SensorRow& contents);

private:
    SensorRow& sensorRow(int row);

    Station& m_station;
    NetLink& m_net;
    QList<SensorRow> m_sensorRows;
    bool m_sensorFormVisible = false;
};
