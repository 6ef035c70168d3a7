#pragma once

#include "netlink/DdeStatusItems.h"
#include "netlink/EventChain.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

class Station;
class NetLink;
class RS232Inbox;
class NetworkScans;

// One inbox line taken apart: the hex text (trailing blanks removed), the
// capture time and the origin, the eight byte values and the two checksum tests.
struct DecodedInboxLine {
    QString hex;
    QString time;
    QString origin;
    std::array<int, 8> byte{};
    int checksum = 0;            // low byte of minus the sum of every pair but the last
    bool checksumTextOk = false; // the eighth pair reads as the checksum's text (area, sensor)
    bool checksumByteOk = false; // byte 7 equals the checksum (device messages)

    static DecodedInboxLine parse(const QString& line);
    // The lines a chunk longer than one message stands for, each with the
    // chunk's time and origin: every 8-byte run that starts with 0x1C or 0x5C
    // and carries a valid checksum is a line of its own, and so are the bytes
    // between such runs (noise, half frames). A chunk without any such run is
    // cut into 8-byte pieces when its length is a whole multiple of 8. Empty
    // when the line is decoded as it is (one message or less, announcements,
    // text that is no row of hex pairs, noise of any other length).
    static QStringList splitMessages(const QString& line);
};

// Turns every received line of the inbox into state, monitor entries and the
// reactions of the other subsystems. It sends nothing itself; the higher layers
// connect to its signals (app wiring).
class InboxDecoder : public QObject {
    Q_OBJECT
public:
    // Decodes the lines of the link's inbox; the link's comms set-up keeps the
    // start marker that received announcements are compared with.
    InboxDecoder(Station& station, NetLink& net, NetworkScans& scans, QObject* parent = nullptr);
    ~InboxDecoder() override;

    // At most this many lines are decoded by one tick.
    static constexpr int kLinesPerTick = 200;
    // A tick that has decoded for this long leaves the rest to the next turn
    // of the event loop (a line's reactions may be slow: logging, a view).
    static constexpr int kSliceMs = 40;

    // Tick of RS232inboxTimer: decodes the lines waiting when it begins, in
    // order, at most kLinesPerTick of them and for about kSliceMs; a longer
    // backlog goes on at the next turn of the event loop rather than 50 ms
    // later. It never turns the event loop itself.
    void RS232inboxTimer_Timer();
    bool InboxBusy() const { return m_InboxBusy; }

    // Decodes one inbox line now (a chunk of several messages as each of them).
    // `echoes` are the station's own messages the line echoes.
    void decodeLine(const QString& line, const QList<EchoMark>& echoes = {});

    // How many lines at the head of `lines` stand for one message: 1 for a
    // line decoded as it is; more for a line shorter than a message whose
    // bytes, with those of the lines after it, begin with a whole message (the
    // pieces of a message cut by a pause on the line); 0 while such a line
    // lacks the lines that could complete it.
    static int linesOfOneMessage(const QStringList& lines);

    // The events as an EventChain names them.
    static QString customCodeEventKey(const QString& hex);
    static QString areaPresetEventKey(int area, int preset);

    // Where the station's own start and shutdown marker is read (by default the
    // comms set-up's StartMarker).
    void setStartMarkerSource(std::function<QString()> source) { m_startMarker = std::move(source); }

    // An area report of the server ("IS IN PRESET"): sets the area's preset and
    // applies its button rules. An area or preset out of range changes nothing
    // and is shown in the monitor with the raw datagram text.
    void applyServerAreaReport(int area, int preset, const QString& rawText);

    // The status items the DDE stand-in publishes.
    DdeStatusItems& ddeStatusItems() { return m_dde; }

    // Percentage text of a level byte: 255 is 0%, 0 is 100%.
    static QString levelPercentText(int level);
    static int levelPercent(int level);

signals:
    // RunMacro of a matched area/preset or custom-code event; `chain` is the
    // chain of the run to start, this event last.
    void macroRequested(const QString& name, const EventChain& chain);
    // The current preset of an area (every area 1-255 when area is 0) changed.
    void presetChanged(int area, int preset);
    // A level report (report = true, opcode 0x60) or level set (0x71-0x73) for a
    // channel; the preset window follows it when it shows this area and no
    // slider is being dragged.
    void channelLevelChanged(int area, int channel, int level, bool report);
    // A light sensor answered a version request (add-sensor capture, when the
    // dialog is visible and listening).
    void sensorVersionHeard(int box);
    // The first eight pairs of every decoded line without blanks (custom-code
    // capture, when the editor is listening).
    void customCodeHeard(const QString& compactHex);
    // Plan view, acted on while it is visible.
    void indicatorChangeRequested(int area, int preset);
    void checkAreaPresetArrayRequested();
    // Multi-state button rules (ButtonChange).
    void buttonChangeRequested(int area, int preset, const QString& customCode);
    // A device's version reply, for the running roll call's Response.
    void rollCallResponse(int device, int box, int versionHigh, int versionLow);
    // A lux reading of a sensor box arrived.
    void sensorLuxChanged(int box, qint64 lux);

private:
    void decodeMessage(const QString& line, const EventChain& chain);
    // True when the message is the echo of what a run of that same event (or
    // of one it led to) sent: the event is not started again, and the first
    // time the monitor is told. Area and preset are 0 for a custom-code event.
    bool feedsItself(const QString& key, const QString& macro, const EventChain& chain, const QString& hex,
                     int area, int preset);
    // The name of the event the tables hold for a custom code or an area and preset.
    QString eventName(const QString& hex, int area, int preset) const;
    void decodeSensor(const DecodedInboxLine& d);
    void setAreaPreset(int area, int preset);
    void logSensorReading(int box);

    Station& m_station;
    RS232Inbox& m_inbox;
    NetworkScans& m_scans;
    DdeStatusItems m_dde;
    std::function<QString()> m_startMarker;
    bool m_InboxBusy = false;
    // Runs the next tick at once while a backlog remains after a full tick.
    QTimer m_backlogTimer;
    // Since when the first line has waited for the rest of its message.
    QElapsedTimer m_heldSince;
    // Events whose loop has been reported.
    QSet<QString> m_loopsReported;
};
