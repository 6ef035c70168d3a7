/*
 * Turns the text lines waiting in the serial inbox into station state, monitor entries and
 * signals. A timer tick takes a limited slice of lines, joins pieces that make up one message,
 * splits lines that hold several, and decodes each result by its first byte and opcode. Values
 * that are kept go into the station's shared tables before the matching signal is emitted, so a
 * receiver reads the new state. Alongside each message travels the event chain of the run whose
 * echo it is, and that chain decides whether an event may start its macro. Ticks must not nest,
 * which a busy flag ensures.
 */
#include "netlink/InboxDecoder.h"

#include "core/DisplayTexts.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"
#include "netlink/RS232Inbox.h"
#include "netlink/SensorLog.h"
#include "netlink/SerialReception.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace {

// The area comes from a received byte, so the name array is indexed only for a valid area; any
// other number is shown with an empty name.
QString areaText(const SharedTables& t, int area) {
    return AreaString(area, SharedTables::validArea(area) ? t.AreaNamesArray[area] : QString());
}

QString presetText(const SharedTables& t, int area, int preset) {
    return PresetString(preset, t.PresetNamesArray(area, preset));
}

QString channelText(const SharedTables& t, int area, int channel) {
    return ChannelString(channel, t.ChannelNamesArray(area, channel));
}

// No leading zero is added: 10 gives "A" and 26 gives "1A".
QString upperHex(int value) {
    return QString::number(value, 16).toUpper();
}

// Status bits of a box, two per circuit: "1" where both bits of a pair are set,
// the circuit of bits 1 and 0 first.
QString boxStatusText(int word) {
    // A pair with just one bit set stays "0". For word 0x0D the pairs are 01 and 11, so the text
    // begins "01" and the other ten circuits are "0".
    QString out(12, QLatin1Char('0'));
    for (int j = 0; j < 12; ++j) {
        const int pair = (word >> (2 * j)) & 0x3;
        if (pair == 0x3)
            out[j] = QLatin1Char('1');
    }
    return out;
}

// Resets the busy flag however the tick ends.
struct BusyGuard {
    bool& flag;
    // The flag must be tested before a guard is built: a second guard on the same flag would clear
    // it on leaving while the first is still at work.
    explicit BusyGuard(bool& f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
};

} // namespace

// ---- DecodedInboxLine ----

DecodedInboxLine DecodedInboxLine::parse(const QString& line) {
    DecodedInboxLine d;
    const packet::InboxLineParts parts = packet::readInboxLine(line);
    d.hex = parts.hex;
    d.time = parts.time;
    d.origin = parts.origin;
    for (int i = 0; i < 8; ++i)
        d.byte[i] = packet::hexByte(d.hex, i);
    // Two separate verdicts on the checksum: sensor and area messages are decoded on the text one,
    // device messages on the byte one.
    d.checksum = packet::receivedChecksum(d.hex);
    d.checksumTextOk = packet::checksumTextMatches(d.hex);
    d.checksumByteOk = d.byte[7] == d.checksum;
    return d;
}

namespace {

// Byte 0 of the messages the decoder reads: area and device messages.
bool isFirstByte(quint8 b) {
    return b == packet::kAreaSync || b == packet::kDeviceSync;
}

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

// The bytes of a hex text made of pairs "XX" with one blank between them; false
// for any other text (an announcement's letters, an empty line).
bool readPairs(const QString& hex, QByteArray* bytes) {
    // n pairs take 3n - 1 characters, so 8 bytes are 23. This test also keeps at + 1 inside the
    // text for the last pair. On false the output may be partly filled, so callers use it only on
    // true.
    const qsizetype len = hex.size();
    if (len == 0 || (len + 1) % 3 != 0)
        return false;
    bytes->clear();
    for (qsizetype at = 0; at < len; at += 3) {
        if (!isHexDigit(hex.at(at)) || !isHexDigit(hex.at(at + 1)) ||
            (at + 2 < len && hex.at(at + 2) != u' '))
            return false;
        bytes->append(char(packet::hexByte(hex, int(at / 3))));
    }
    return true;
}

} // namespace

// The result is the number of lines to take: 0 means the first line may be the start of a message
// whose rest has not come, 1 means take it alone, and more means join that many.
int InboxDecoder::linesOfOneMessage(const QStringList& lines) {
    if (lines.isEmpty())
        return 0;
    const packet::InboxLineParts first = packet::readInboxLine(lines.constFirst());
    QByteArray bytes;
    // The order of the tests matters: readPairs succeeds only with at least one byte, which makes
    // at(0) valid. A line that already has a full message's length is never joined to the next.
    if (!readPairs(first.hex, &bytes) || bytes.size() >= packet::kPacketSize ||
        !isFirstByte(quint8(bytes.at(0))))
        return 1;
    // Every further line adds a byte at least, so this looks at fewer than a message's bytes in lines.
    for (int i = 1;; ++i) {
        // All lines so far fit together but the bytes are still too few, for instance one line of
        // 5 bytes with nothing behind it.
        if (i >= lines.size())
            return 0;
        const packet::InboxLineParts next = packet::readInboxLine(lines.at(i));
        QByteArray more;
        // A line from another origin, or one that is not hex pairs, cannot be the rest, so the
        // first line stops waiting and is decoded by itself.
        if (next.origin != first.origin || !readPairs(next.hex, &more))
            return 1;
        bytes += more;
        // Pieces of 3, 2 and 3 bytes reach 8 at i = 2 and give 3 if they form a whole message. If
        // they do not, only the first line is taken and the others get their own turn.
        if (bytes.size() >= packet::kPacketSize)
            return packet::isWholeMessage(bytes) ? i + 1 : 1;
    }
}

// Both kinds of event share one chain and one set of reported loops; the differing prefixes keep
// their keys from colliding.
QString InboxDecoder::customCodeEventKey(const QString& hex) {
    return QStringLiteral("CustomCode ") + customCodeKey(hex);
}

QString InboxDecoder::areaPresetEventKey(int area, int preset) {
    return QStringLiteral("Area %1 Preset %2").arg(area).arg(preset);
}

// An empty result means there is nothing to split and the caller decodes the line as it stands.
// That covers text that is not hex pairs and lines of one message's length or less.
QStringList DecodedInboxLine::splitMessages(const QString& line) {
    const packet::InboxLineParts parts = packet::readInboxLine(line);
    const QString& hex = parts.hex;
    const qsizetype len = hex.size();
    // Whole pairs "XX " with the last blank trimmed: 3n - 1 characters.
    if ((len + 1) % 3 != 0)
        return {};
    const qsizetype pairs = (len + 1) / 3;
    if (pairs <= packet::kPacketSize)
        return {};
    QVarLengthArray<quint8, 64> bytes(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const qsizetype at = 3 * k;
        if (!isHexDigit(hex.at(at)) || !isHexDigit(hex.at(at + 1)) ||
            (at + 2 < len && hex.at(at + 2) != u' '))
            return {};
        bytes[k] = packet::hexByte(hex, int(k));
    }

    // Each piece gets the time and origin of the whole line, so it can be parsed like a captured
    // line.
    const QString tail = QStringLiteral(" D:") + parts.time + QStringLiteral("O:") + parts.origin;
    QStringList out;
    auto piece = [&](qsizetype from, qsizetype to) { // pairs [from, to)
        // The count is one less than three per pair, which drops the trailing blank: pairs 8 to 16
        // are 23 characters from position 24.
        out << hex.mid(3 * from, 3 * (to - from) - 1) + QLatin1Char(' ') + tail;
    };
    // A message starts with a known first byte and its eight bytes, checksum included, add up to a
    // multiple of 256. The caller must make sure that eight bytes remain from k on.
    auto isMessageAt = [&](qsizetype k) {
        if (!isFirstByte(bytes[k]))
            return false;
        int sum = 0;
        for (qsizetype j = k; j < k + packet::kPacketSize; ++j)
            sum += bytes[j];
        return (sum & 0xFF) == 0;
    };

    // Noise on the line (half frames, stray bytes) shifts messages off the 8-byte grid: every
    // 8-byte run that is a message is taken where it starts, and the bytes between such runs
    // stay together as one line of their own.
    bool found = false;
    // noiseFrom marks the first byte not yet handed out. With 19 pairs and messages at 2 and 11,
    // the pieces are [0,2), [2,10), [10,11) and [11,19).
    qsizetype noiseFrom = 0;
    qsizetype k = 0;
    while (k + packet::kPacketSize <= pairs) {
        if (!isMessageAt(k)) {
            ++k;
            continue;
        }
        if (k > noiseFrom)
            piece(noiseFrom, k);
        piece(k, k + packet::kPacketSize);
        found = true;
        // Jumping past the whole message keeps its inner bytes from being taken as the start of
        // another one.
        k += packet::kPacketSize;
        noiseFrom = k;
    }
    if (found) {
        if (noiseFrom < pairs)
            piece(noiseFrom, pairs);
        return out;
    }
    // No message anywhere: a chunk of whole 8-byte pieces is still read piece by piece, any
    // other length as the one line it is.
    if (pairs % packet::kPacketSize != 0)
        return {};
    out.clear();
    // For example, 24 pairs without a valid message become three pieces, while 19 such pairs stay
    // one line.
    for (qsizetype from = 0; from < pairs; from += packet::kPacketSize)
        piece(from, from + packet::kPacketSize);
    return out;
}

// ---- InboxDecoder ----

InboxDecoder::InboxDecoder(Station& station, NetLink& net, NetworkScans& scans, QObject* parent)
    : QObject(parent), m_station(station), m_inbox(net.inbox()), m_scans(scans), m_dde(this),
      m_startMarker([&net] { return net.commsSetup().StartMarker; }) {
    // The timer belongs to the station; it and the station must outlive this decoder, which keeps
    // references to both.
    QTimer& timer = m_station.timers().RS232inboxTimer;
    connect(&timer, &QTimer::timeout, this, &InboxDecoder::RS232inboxTimer_Timer);
    m_backlogTimer.setSingleShot(true);
    // With a zero interval the next slice runs as soon as the event loop has dealt with what is
    // pending, so the window still gets its turn.
    m_backlogTimer.setInterval(0);
    connect(&m_backlogTimer, &QTimer::timeout, this, [this, &timer] {
        // The inbox timer may have been stopped after this single shot was armed; decoding would
        // then go on after the switch-off.
        if (timer.isActive())
            RS232inboxTimer_Timer();
    });
    // Every capture switches the decoder on again.
    connect(&m_inbox, &RS232Inbox::lineAdded, this, [&timer] {
        // Calling start on a running QTimer begins its interval anew, so a steady flow of captures
        // could keep pushing the tick back.
        if (!timer.isActive())
            timer.start();
    });
}

InboxDecoder::~InboxDecoder() = default;

int InboxDecoder::levelPercent(int level) {
    return packet::levelPercent(level);
}

QString InboxDecoder::levelPercentText(int level) {
    return packet::levelPercentText(level);
}

void InboxDecoder::RS232inboxTimer_Timer() {
    // Signals emitted while decoding may reach code that turns the event loop, and a timer could
    // then fire inside this tick. Such a tick leaves at once and its lines wait for a later one.
    if (m_InboxBusy)
        return;
    BusyGuard busy(m_InboxBusy);
    QTimer& timer = m_station.timers().RS232inboxTimer;
    // The timer rests while nothing waits; the lineAdded connection starts it again.
    if (m_inbox.isEmpty()) {
        timer.stop();
        return;
    }
    // A busy network brings several messages per tick: the lines waiting now are decoded in
    // one slice, never turning the event loop between them, and the slice ends at its share
    // of lines or of time, whichever comes first. A line captured meanwhile waits for the
    // next slice, as it always has.
    const int share = std::min(m_inbox.count(), kLinesPerTick);
    // The loop counts messages while the share counts lines. Joined messages use up several lines
    // each, so the inbox can run empty before the share is reached.
    QElapsedTimer slice;
    slice.start();
    bool holding = false;
    int decoded = 0;
    for (; decoded < share && !m_inbox.isEmpty(); ++decoded) {
        // The first message is decoded without looking at the clock, so each slice that is not
        // held up makes progress.
        if (decoded > 0 && slice.elapsed() >= kSliceMs)
            break;
        int pieces = linesOfOneMessage(m_inbox.turnLines(packet::kPacketSize));
        if (pieces == 0) {
            // The first piece of a message cut by a pause waits for its rest, a short time only;
            // the timer keeps ticking while the line waits.
            if (!m_heldSince.isValid())
                m_heldSince.start();
            // The clock started at the first sight of the piece and runs on across ticks. Once the
            // wait is over the piece is decoded alone, so a rest that never comes cannot block the
            // lines behind it.
            if (m_heldSince.elapsed() < SerialReception::kSplitMessageWaitMs) {
                holding = true;
                break;
            }
            pieces = 1;
        }
        // Cleared for each message taken, so that the next incomplete piece gets its full wait and
        // not what was left of this one.
        m_heldSince.invalidate();
        const QList<RS232Inbox::Entry> message = m_inbox.takeMessage(pieces);
        RS232Inbox::Entry entry = message.constFirst();
        if (pieces > 1) {
            const packet::InboxLineParts first = packet::readInboxLine(entry.line);
            QString hex = first.hex;
            // The pieces are joined with one blank, the form readPairs expects. Their echo marks
            // are pooled, because the mark of the message may be attached to any piece.
            for (int k = 1; k < message.size(); ++k) {
                const RS232Inbox::Entry& next = message.at(k);
                hex += QLatin1Char(' ') + packet::readInboxLine(next.line).hex;
                entry.echoes += next.echoes;
            }
            entry.line = hex + QStringLiteral("  D:") + first.time + QStringLiteral("O:") + first.origin;
        }
        // An empty line still counts towards the share, since continue runs the loop's increment.
        if (entry.line.isEmpty())
            continue;
        decodeLine(entry.line, entry.echoes);
    }
    // The slice keeps the window responsive; a backlog beyond it must not wait 50 ms a slice.
    // Switching the inbox timer off (shutdown) also ends the drain.
    const bool sliceFull = decoded == kLinesPerTick || decoded < share;
    // While a piece is held back the zero-interval timer must stay off, or it would spin until the
    // rest arrives; the regular tick looks again instead.
    if (!holding && sliceFull && !m_inbox.isEmpty() && timer.isActive())
        m_backlogTimer.start();
}

void InboxDecoder::decodeLine(const QString& line, const QList<EchoMark>& echoes) {
    // Each echo mark stands for one message of the line.
    QList<EchoMark> due = echoes;
    // Finds the chain by comparing all the bytes. No match gives an empty chain, which means the
    // message is not known as an echo and may start any event.
    auto chainOf = [&due](const QString& message) {
        if (due.isEmpty())
            return EventChain();
        QByteArray bytes;
        if (!readPairs(packet::readInboxLine(message).hex, &bytes))
            return EventChain();
        for (qsizetype i = 0; i < due.size(); ++i) {
            // The mark is used up, so two identical messages in one line need two marks; with only
            // one, the second counts as heard from outside.
            if (due.at(i).packet == bytes)
                return due.takeAt(i).chain;
        }
        return EventChain();
    };
    const QStringList messages = DecodedInboxLine::splitMessages(line);
    if (messages.isEmpty()) {
        decodeMessage(line, chainOf(line));
        return;
    }
    for (const QString& message : messages)
        decodeMessage(message, chainOf(message));
}

// Area 0 stands for all areas: entries 1 to kAreas - 1 are set and entry 0 is left alone.
// Receivers then get a single signal with area 0 and must apply it to all areas themselves.
void InboxDecoder::setAreaPreset(int area, int preset) {
    SharedTables& t = m_station.tables();
    if (area == 0) {
        for (int a = 1; a < SharedTables::kAreas; ++a)
            t.AreaPreset[a] = static_cast<qint16>(preset);
    } else {
        t.AreaPreset[area] = static_cast<qint16>(preset);
    }
    emit presetChanged(area, preset);
}

void InboxDecoder::decodeSensor(const DecodedInboxLine& d) {
    const int op = d.byte[3];
    const int box = d.byte[2];
    if (op == packet::kOpRollCallReply) {
        emit sensorVersionHeard(box);
    } else if (op == packet::kOpLuxReply) {
        // Box 0 lies outside the sensor tables: the reading is shown, not kept.
        if (!SharedTables::validSensorBox(box))
            return;
        // High byte first: bytes 0x01 and 0x2C give 300.
        const qint64 lux = qint64(d.byte[5]) * 256 + d.byte[6];
        // Stored before logging, because logSensorReading takes the reading from the table.
        m_station.tables().SensorLux[box] = double(lux);
        emit sensorLuxChanged(box, lux);
        if (m_station.config().EnableSensorLog == 1)
            logSensorReading(box);
    }
}

void InboxDecoder::logSensorReading(int box) {
    const SharedTables& t = m_station.tables();
    // The table holds the raw reading; the calibration is applied only here. A reading of 7 with a
    // factor of 1.23456 gives 8.64192 and is logged as 8.6419.
    const double lux = t.SensorLux[box];
    // A currency product: four decimals.
    const double corrected = std::round(lux * t.SensorCalibration[box] * 10000.0) / 10000.0;
    SensorLog log(m_station.folder().sensorLogPath());
    QString error;
    if (!log.append(box, QStringLiteral(" ") + t.SensorDescriptions[box], qint64(lux), corrected,
                    m_station.clock().now(), &error)) {
        // A failed write is only reported on the monitor; the reading stays in the table and
        // decoding goes on.
        m_station.monitor().MonitorAdditem(
            QStringLiteral("Warning **"), {}, {}, packet::dateTimeText(m_station.clock().now()),
            QStringLiteral("Sensor log not written: ") + error, {}, {}, {}, {});
    }
}

void InboxDecoder::decodeMessage(const QString& line, const EventChain& chain) {
    const DecodedInboxLine d = DecodedInboxLine::parse(line);
    const QString& hex = d.hex;
    SharedTables& t = m_station.tables();

    const int area = d.byte[1];
    // Zero means that no preset was heard. The reactions further down depend on it, so a branch
    // sets it only after accepting a preset.
    int preset = 0;
    int channel = 0;
    int level = 0;
    QString comment;

    // Sensors.
    if (hex.startsWith(QLatin1String("5C A5")) && d.checksumTextOk)
        decodeSensor(d);

    // Announcements between stations.
    if (hex == QLatin1String("41")) {
        comment = QStringLiteral("VOruro Started!");
    } else if (hex.size() == 20 && hex.startsWith(QLatin1String("42"))) {
        // The marker is fetched at each announcement, so one set after construction still tells
        // this station's own start from another's.
        const QString marker = m_startMarker ? m_startMarker() : QString();
        comment = hex.trimmed() == marker.trimmed() ? QStringLiteral("Lumaroth Started! This was me.")
                                                    : QStringLiteral("Another Lumaroth has started..");
    } else if (hex.size() == 20 && hex.startsWith(QLatin1String("43"))) {
        const QString marker = m_startMarker ? m_startMarker() : QString();
        comment = marker.startsWith(QLatin1Char('C')) ? QStringLiteral("Lumaroth Shuts Down! This was me.")
                                                      : QStringLiteral("Another Lumaroth ended..");
    } else if (hex == QLatin1String("41 41")) {
        comment = QStringLiteral("Lumaroth Announcement");
    } else if (hex.size() > 5 && hex.startsWith(QLatin1String("41 41"))) {
        comment = QStringLiteral("Lumaroth continues...");
    } else if (hex == QLatin1String("5A 5A")) {
        comment = QStringLiteral("Lumaroth is Ready!");
    }

    // Area messages.
    if (hex.startsWith(QLatin1String("1C")) && d.checksumTextOk) {
        const int op = d.byte[3];
        const bool levelSet = op == packet::kOpChannelLevel || op == packet::kOpChannelLevelFade ||
                              op == packet::kOpChannelLevelOther;
        if (op == packet::kOpPresetReport && area >= 1) {
            const int p = d.byte[2] + 1;
            // Presets count from 0 on the wire. Reported numbers from 97 up are kept as preset 1:
            // byte 0x5F gives 96, byte 0x60 gives 97 and so 1.
            setAreaPreset(area, p >= 97 ? 1 : p);
            // Read back from the table so that the comment and the later reactions use the mapped
            // number.
            preset = t.AreaPreset[area];
            comment = QStringLiteral("area ") + areaText(t, area) + QStringLiteral(" is in preset ") +
                      presetText(t, area, preset);
        } else if (op == packet::kOpRequestPreset) {
            comment = QStringLiteral("what preset is area ") + areaText(t, area) + QStringLiteral(" in?");
        } else if (op == packet::kOpRequestChannelLevel && area >= 1) {
            comment = QStringLiteral("What level is Area ") + areaText(t, area) +
                      QStringLiteral(" channel ") + channelText(t, area, d.byte[2] + 1) + QLatin1Char('?');
        } else if ((op == packet::kOpChannelLevelReport || levelSet) && area >= 1) {
            // A report and a set command store the level alike; they differ in the wording and in
            // the flag passed with the signal.
            const bool report = op == packet::kOpChannelLevelReport;
            channel = d.byte[2] + 1;
            level = d.byte[4];
            // The raw byte is kept; percent is worked out only for the monitor.
            t.ChannelLevel(area, channel) = static_cast<qint16>(level);
            comment = (report ? QStringLiteral("Area ") : QStringLiteral("Set Area ")) + areaText(t, area) +
                      QStringLiteral(" Channel ") + channelText(t, area, channel) +
                      (report ? QStringLiteral(" is at ") : QStringLiteral(" to ")) + levelPercentText(level);
            emit channelLevelChanged(area, channel, level, report);
        } else if (op == packet::kOpPresetNumber) {
            const int p = d.byte[2] + 1;
            // Preset 256 (byte 2 = 0xFF) lies outside every preset table: shown, not kept.
            if (SharedTables::validEventPreset(p)) {
                preset = p;
                setAreaPreset(area, preset);
                // A message to area 0 changes all areas but leaves the monitor comment empty.
                if (area != 0)
                    comment = QStringLiteral("Set area ") + areaText(t, area) +
                              QStringLiteral(" to preset ") + presetText(t, area, preset);
            }
        } else if (op < packet::kOpChannelLevelReport) {
            // This range test comes last so that the exact opcodes above are matched first. A
            // result over 255 is turned into 0, which means no preset and changes nothing.
            int p = packet::presetFromBankOpcode(d.byte[5], static_cast<quint8>(op));
            if (p > 255)
                p = 0;
            if (p != 0) {
                preset = p;
                setAreaPreset(area, preset);
                if (area != 0)
                    comment = QStringLiteral("Set area ") + areaText(t, area) +
                              QStringLiteral(" to preset ") + presetText(t, area, preset);
            }
        }
    }

    // Device messages.
    if (d.byte[0] == packet::kDeviceSync && d.checksumByteOk) {
        const int op = d.byte[3];
        const QString box = QString::number(d.byte[2]);
        if (op == packet::kOpRollCallRequest) {
            comment = QStringLiteral("Box ") + box + QStringLiteral(" version request");
        } else if (op == packet::kOpRollCallReply) {
            // The version bytes are shown in hex without padding: 0x02 and 0x1A read "2.1A".
            comment = QStringLiteral("Box ") + box + QStringLiteral(" ver ") + upperHex(d.byte[4]) +
                      QLatin1Char('.') + upperHex(d.byte[5]);
            emit rollCallResponse(d.byte[1], d.byte[2], d.byte[4], d.byte[5]);
        } else if (op == packet::kOpBoxStatus) {
            // Twenty-four bits, two for each of twelve circuits, with byte 6 lowest. Bytes 00 00
            // 03 therefore show only the first circuit as on.
            const int word = d.byte[4] * 65536 + d.byte[5] * 256 + d.byte[6];
            comment = QStringLiteral("Status of Box ") + box + QStringLiteral("  ") + boxStatusText(word) +
                      QStringLiteral(" where 1= 'MCB on'");
        } else if (op == packet::kOpCurrentRequest) {
            // Channel 0 in byte 4 asks for the whole box.
            comment = d.byte[4] == 0
                          ? QStringLiteral("Request Total Current of box ") + upperHex(d.byte[2])
                          : QStringLiteral("Request Current of Channel ") + QString::number(d.byte[4]) +
                                QStringLiteral(" on box ") + upperHex(d.byte[2]);
        } else if (op == packet::kOpCurrentReply) {
            // The reading travels in bytes 5 and 6.
            const QString reading = QString::number(d.byte[5] * 256 + d.byte[6]);
            comment = d.byte[4] == 0 ? QStringLiteral("Total Current of box ") + upperHex(d.byte[2]) +
                                           QStringLiteral(" is ") + reading
                                     : QStringLiteral("Current of Channel ") + QString::number(d.byte[4]) +
                                           QStringLiteral(" on box ") + upperHex(d.byte[2]) +
                                           QStringLiteral(" is ") + reading;
        }
    }

    // Reactions of every line.
    {
        // The pairs without their blanks, "1C 01" becoming "1C01". Past the end mid returns an
        // empty text, so a short line gives a shorter code. The signal goes out for lines with a
        // bad checksum too.
        QString compact;
        for (int i = 0; i < 8; ++i)
            compact += hex.mid(3 * i, 2);
        emit customCodeHeard(compact);
    }
    if (m_station.config().ActivateEnergyUsage == 1 && area != 0 && preset != 0)
        m_scans.QueueChannelRequests(area);
    if (preset >= 1) {
        if (t.AreaHasPlanColours[area])
            emit indicatorChangeRequested(area, preset);
        // One message to area 0 has changed the preset of all areas, so a check of the whole array
        // is requested.
        if (area == 0)
            emit checkAreaPresetArrayRequested();
        if (area >= 1 && m_dde.DDEServerLoaded) {
            m_dde.setStatusArea(area, QString::number(preset));
            m_dde.setStatusofAreaPreset(QString::number(area) + QLatin1Char(',') + QString::number(preset));
        }
    }
    if (t.MultiStateTriggers(area, preset))
        emit buttonChangeRequested(area, preset, QString());
    if (t.isMultiStateCustomCode(hex))
        emit buttonChangeRequested(0, 0, hex);

    Monitor& monitor = m_station.monitor();
    // Written before any macro is requested, so the heard message stands above the entries of the
    // events it starts.
    monitor.MonitorAdditem(d.origin, hex, QString(), d.time, comment, QString::number(area),
                           QString::number(preset), QString::number(channel),
                           QString::number(levelPercent(level)));

    // Looked up for every message, with preset 0 if none was heard; an empty name means that no
    // event is defined.
    const QString areaPresetMacro = t.AreaPresetEvents(area, preset);
    // A preset report tells a state and is not a command. It updates tables and indicators, but a
    // mere status query must not run the macro.
    if (!areaPresetMacro.isEmpty() && d.byte[3] != packet::kOpPresetReport) {
        const QString key = areaPresetEventKey(area, preset);
        if (!feedsItself(key, areaPresetMacro, chain, hex, area, preset)) {
            monitor.MonitorAdditem(QStringLiteral("Event"), QString(), QString(),
                                   packet::dateTimeText(m_station.clock().now()),
                                   QStringLiteral("A Custom Event is called based on Area/Preset"),
                                   QString::number(area), QString::number(preset), QString(), QString());
            // The event joins the chain that its run attaches to the messages it sends, which is
            // how their echo is recognised later.
            emit macroRequested(areaPresetMacro, chain.with(key));
        }
    }
    // Independent of the lookup above: one message can start both an area and preset event and a
    // custom code event.
    const QString customCodeMacro = t.customCodeEvent(hex);
    if (!customCodeMacro.isEmpty()) {
        const QString key = customCodeEventKey(hex);
        // Area 0 and preset 0 make the warning look up the event's name by its custom code.
        if (!feedsItself(key, customCodeMacro, chain, hex, 0, 0)) {
            emit macroRequested(customCodeMacro, chain.with(key));
            monitor.MonitorAdditem(QStringLiteral("Event"), QString(), QString(),
                                   packet::dateTimeText(m_station.clock().now()),
                                   QStringLiteral("A Custom Event is called based on CustomCode: ") + hex,
                                   QString(), QString(), QString(), QString());
        }
    }
}

bool InboxDecoder::feedsItself(const QString& key, const QString& macro, const EventChain& chain,
                               const QString& hex, int area, int preset) {
    // Loops through several events are caught too. If A's macro sends what starts B, and B's macro
    // sends A's message, that echo carries A and B, so A is not started again.
    if (!chain.contains(key))
        return false;
    // Started again, the event would send the same message again, hear its echo again, and so
    // on for as long as the station runs. The operator hears of it once.
    if (m_loopsReported.contains(key))
        return true;
    m_loopsReported.insert(key);
    const bool byArea = area != 0 || preset != 0;
    // Both texts go into one arg call, so a "%2" inside an event name is not replaced in its turn.
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Warning **"), hex, macro, packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("The Event '%1' was not started by the echo of its own message %2: it would start "
                       "itself without end")
            .arg(eventName(hex, area, preset), hex),
        byArea ? QString::number(area) : QString(), byArea ? QString::number(preset) : QString(), QString(),
        QString());
    return true;
}

QString InboxDecoder::eventName(const QString& hex, int area, int preset) const {
    // The tables keep each event's macro only; its name is read for this one entry. The loaders
    // keep the oldest event of a custom code and the last one read of an area and preset.
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    if (area != 0 || preset != 0) {
        // Descending order with a limit of one picks the last event of the pair. The join leaves
        // out events whose macro does not exist.
        q.prepare(QStringLiteral("SELECT Events.EventName FROM Macros INNER JOIN Events ON Macros.Macro_ID = "
                                 "Events.Macro_ID WHERE Events.Area = ? AND Events.Preset = ? "
                                 "ORDER BY Events.Event_ID DESC LIMIT 1"));
        q.addBindValue(area);
        q.addBindValue(preset);
        if (q.exec() && q.next())
            return q.value(0).toString();
        return QString();
    }
    // Codes are compared by their key and not as stored text, so the rows are walked here instead
    // of matched in SQL. In ascending order the first match is the oldest event.
    const QString key = customCodeKey(hex);
    q.prepare(QStringLiteral("SELECT Events.EventName, CustomCodes.CustomCode FROM Events INNER JOIN "
                             "CustomCodes ON Events.CustomCode_ID = CustomCodes.CustomCode_ID "
                             "ORDER BY Events.Event_ID"));
    if (!q.exec())
        return QString();
    while (q.next()) {
        if (customCodeKey(q.value(1).toString()) == key)
            return q.value(0).toString();
    }
    return QString();
}

void InboxDecoder::applyServerAreaReport(int area, int preset, const QString& rawText) {
    // A report out of range is only logged with its raw text; no table changes and no signal goes
    // out.
    if (!SharedTables::validArea(area) || !SharedTables::validEventPreset(preset)) {
        m_station.monitor().MonitorAdditem(QStringLiteral("LumarothServer"), rawText, QString(),
                                           packet::dateTimeText(m_station.clock().now()), QString(),
                                           QString(), QString(), QString(), QString());
        return;
    }
    // Server reports update the preset and the buttons only. No macro is started from here, and an
    // accepted report makes no monitor entry.
    m_station.tables().AreaPreset[area] = static_cast<qint16>(preset);
    emit presetChanged(area, preset);
    if (m_station.tables().MultiStateTriggers(area, preset))
        emit buttonChangeRequested(area, preset, QString());
}
