#include "netlink/NetSenders.h"

#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "netlink/NetLink.h"

// The layouts live in core's packet builders; these only send what they build.

namespace {

void refuse(NetLink& link, const QString& what) {
    link.station().AddDebug(what + QStringLiteral(": value out of range, nothing sent"));
}

// Sends a packet a builder gave, or notes the refusal of one it would not build.
bool sendBuilt(NetLink& link, const std::optional<QByteArray>& built, const QString& what) {
    if (!built) {
        refuse(link, what);
        return false;
    }
    if (!built->isEmpty())
        link.sendRS232(*built);
    return true;
}

} // namespace

bool SendCustomCode(NetLink& link, const QString& HexText) {
    return sendBuilt(link, packet::customCodePacket(HexText), QStringLiteral("SendCustomCode"));
}

bool SendChannelAtLevel(NetLink& link, int Area, int Channel, int Level, int Fade) {
    return sendBuilt(link, packet::channelAtLevelPacket(Area, Channel, Level, Fade),
                     QStringLiteral("SendChannelAtLevel"));
}

bool GoAreaPreset(NetLink& link, int Area, int Preset) {
    // The fade argument is no part of the direct recall: the builder always sends 1 s.
    return sendBuilt(link, packet::BuildPresetPacket(Area, Preset, 0), QStringLiteral("GoAreaPreset"));
}

void AskforCurrentPreset(NetLink& link, int Area) {
    link.sendRS232(packet::requestPresetPacket(Area));
}
