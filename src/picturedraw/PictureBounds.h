#pragma once

// What reading and drawing a plan picture or an indicator icon may cost, and
// how the station and its drawing process speak about one. Header only: the
// station and the drawing process (built without the station's libraries)
// both include it.

#include "core/FileStamp.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <optional>
#include <type_traits>

namespace planpicture {

// The most a picture file may cost: its size on disk, the text of an SVG
// drawing (inflated, for a compressed one), and the decoded image. An SVG
// drawing is drawn into an image `renderSide` pixels along its longer side,
// or at its own size when that is 0.
struct Limits {
    qint64 fileBytes;
    qint64 svgBytes;
    int allocationMB;
    int renderSide;
};

// A plan picture (a drawing the operator zooms into).
inline constexpr qint64 kMaxPictureFileBytes = 64LL << 20;
inline constexpr qint64 kMaxPictureSvgBytes = 32LL << 20;
inline constexpr int kMaxPictureAllocationMB = 256;
inline constexpr int kSvgRenderSide = 4096;
inline constexpr Limits kPictureLimits{kMaxPictureFileBytes, kMaxPictureSvgBytes, kMaxPictureAllocationMB,
                                       kSvgRenderSide};
// An indicator's icon.
inline constexpr qint64 kMaxIconFileBytes = 1LL << 20;
inline constexpr qint64 kMaxIconSvgBytes = 4LL << 20;
inline constexpr int kMaxIconAllocationMB = 16;
inline constexpr Limits kIconLimits{kMaxIconFileBytes, kMaxIconSvgBytes, kMaxIconAllocationMB, 0};

// The longest side a picture's own size may have (an SVG drawing's, which
// is drawn smaller): past it an answer of the drawing process makes no sense.
inline constexpr double kMaxNaturalSide = 1 << 24;

// What the station keeps of drawn icons, all of them together. An icon no
// indicator shows is let go first, the least recently shown first; icons
// shown at once that need more show their rule's colour instead.
inline constexpr int kIconMemoryMB = 128;

// What a file is on disk when the drawing process looks at it. Only the
// drawing process looks: a file on a share that stops answering holds up
// nothing of the station.
using FileStamp = ::FileStamp;

// What drawing a picture file gave: the image, or why there is none.
struct Read {
    QImage image;
    QSizeF naturalSize; // the picture's own size (an SVG drawing's own, not that of its image)
    QString error;      // why nothing was drawn
    // Refused for the time it took, which a loaded machine may make longer
    // than the drawing needs.
    bool tookTooLong = false;
    // Drawn, and not taken for want of room: the size its image has.
    QSize withoutRoom;
    // What the file was when the drawing process looked at it; none when it
    // did not get that far.
    std::optional<FileStamp> stamp;
    // Asked to draw only if the file had changed, and it had not: nothing drawn.
    bool unchanged = false;
    // Refused for what befell the drawing, not for what the file holds: no
    // process could draw it (the drawing program missing or not starting,
    // drawing stuck reading files), or its process died, spoke nonsense or
    // ran out of its time. What the file gave before still stands, and it
    // is drawn again when next needed.
    bool passing = false;
    // Refused because drawing is stuck reading files (too many processes
    // held in the kernel, or one held reading this very file): worth asking
    // again once such a process has ended.
    bool stuck = false;
    // ... held back by the processes of this mount; empty when drawing is
    // stuck everywhere.
    QString stuckOn;
    bool ok() const { return !image.isNull(); }
};

// What a file is read as, and so within which limits.
enum class Kind : quint32 { Picture = 1, Icon = 2 };

inline constexpr const Limits& limitsOf(Kind kind) {
    return kind == Kind::Icon ? kIconLimits : kPictureLimits;
}

} // namespace planpicture

// The drawing process: every picture file is read and drawn there, never in
// the station, because what an SVG renderer or an image decoder does with a
// small file is bounded by nothing but these limits. The station ends the
// process when a drawing takes longer than its time (its own clock):
// kDrawSeconds for a picture, kIconDrawMs for an icon. The process
// holds itself to kDrawAddressSpaceMB of address space and, should the
// station not end it, to drawSecondsOf() of processor time per drawing.
namespace picturedraw {

// The largest image a picture may be (256 MB, decoded from its file as it is
// read) needs about 350 MB of address space, the process's own libraries
// included; an SVG drawing of half a million elements about 500 MB. A
// drawing that needs more is refused.
inline constexpr int kDrawAddressSpaceMB = 512;
inline constexpr int kDrawSeconds = 10;
// An icon is small, and a small picture draws in milliseconds: one that
// takes longer than kIconDrawMs holds up the others no more than that, and
// the process started in its place. One refused for it is tried once more,
// after every icon not tried yet, with kIconSecondTryMs: a busy machine may
// have made it slow, and the longer time holds up no icon that has not had
// its first try.
inline constexpr int kIconDrawMs = 100;
inline constexpr int kIconSecondTryMs = 4000;

// The processor time a drawing of a kind may take, whichever try it is (the
// kernel counts it in whole seconds).
inline constexpr int drawSecondsOf(planpicture::Kind kind) {
    return kind == planpicture::Kind::Icon ? (kIconSecondTryMs + 999) / 1000 : kDrawSeconds;
}

// The drawing processes run this much nicer than the station, so that those
// at work leave the processor to the station first.
inline constexpr int kDrawingNice = 10;

// At most this many drawing processes run at once. The first draws plan
// pictures only, so that a picture never waits behind an icon; the others
// draw what comes next, so that an icon that takes its whole time holds up
// its own process and no other.
inline constexpr int kDrawingProcesses = 4;

// The drawing program, which stands beside the station's own executable.
inline constexpr char kProgramName[] = "lumaroth-picturedraw";

// How the drawing process ends when an allocation fails: it does not go on
// after running out of its address space.
inline constexpr int kOutOfMemoryExit = 86;

// What the process says once it is ready to draw, before any answer: the
// time a drawing may take is counted from then, not from the process's start.
inline constexpr quint32 kReady = 0x4C505259; // "YRPL"

// The station's request: this header, then the file's path in UTF-8.
struct Request {
    static constexpr quint32 kMagic = 0x4C505251; // "QRPL"
    static constexpr quint32 kAnyRoom = 0xFFFFFFFF;
    quint32 magic = kMagic;
    quint32 kind = 0; // planpicture::Kind
    quint64 id = 0;
    quint32 pathBytes = 0;
    // The most bytes of pixels the station has room for: a larger drawing is
    // answered with its size alone.
    quint32 roomBytes = kAnyRoom;
    // 1: draw only if the file is no longer as the stamp below says;
    // answered kUnchanged when it still is.
    quint32 ifChanged = 0;
    quint32 reserved = 0;
    qint64 stampBytes = -1;
    qint64 stampModifiedNs = 0;
    qint64 stampChangedNs = 0;
    quint64 stampInode = 0;
    quint64 stampDevice = 0;
};

// Before it looks at anything of a request's file, the process says where
// it stands: this header, then `bytes` of mount points, each followed by a
// zero byte; again whenever its walk of the path's links (MountWalk.h) comes
// to another mount. It then waits for one byte, kGo, on its standard input
// before it looks there; the station ends a process it does not let go on.
struct Where {
    static constexpr quint32 kMagic = 0x4C505257; // "WRPL"
    static constexpr quint32 kMaxBytes = 2 * (16 * 1024 + 1);
    quint32 magic = kMagic;
    quint32 bytes = 0;
    quint64 id = 0;
};
inline constexpr char kGo = 'g';

// The process's first words on a request, before it draws: what the file is
// on disk. A drawing ended for its time still tells the station whether the
// file changes later.
struct Stamp {
    static constexpr quint32 kMagic = 0x4C505253; // "SRPL"
    quint32 magic = kMagic;
    quint32 reserved = 0;
    quint64 id = 0;
    FileStamp file;
};

// The answer: this header, then `textBytes` of UTF-8 (why nothing was drawn),
// then, for a drawing, width x height pixels of premultiplied ARGB, 32 bits
// each in the machine's byte order, row after row without padding.
struct Reply {
    static constexpr quint32 kMagic = 0x4C505241; // "ARPL"
    static constexpr quint32 kMaxTextBytes = 4096;
    static constexpr quint32 kRefused = 0;
    static constexpr quint32 kPixels = 1;
    static constexpr quint32 kNoRoom = 2;
    static constexpr quint32 kUnchanged = 3;
    quint32 magic = kMagic;
    // kPixels: they follow; kRefused: the text says why; kNoRoom: drawn, and
    // larger than the station has room for: its sizes, no pixels;
    // kUnchanged: asked only if changed, the file is as the stamp said.
    quint32 drawn = kRefused;
    quint64 id = 0;
    qint32 width = 0;
    qint32 height = 0;
    double naturalWidth = 0;
    double naturalHeight = 0;
    quint32 textBytes = 0;
    quint32 reserved = 0;
};

static_assert(kIconDrawMs < kIconSecondTryMs);
static_assert(std::is_trivially_copyable_v<Request> && sizeof(Request) == 72);
static_assert(std::is_trivially_copyable_v<Stamp> && sizeof(Stamp) == 56);
static_assert(std::is_trivially_copyable_v<Where> && sizeof(Where) == 16);
static_assert(std::is_trivially_copyable_v<Reply> && sizeof(Reply) == 48);

// Bounds on the paths the station sends.
inline constexpr quint32 kMaxPathBytes = 16 * 1024;

} // namespace picturedraw
