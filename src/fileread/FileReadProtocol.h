#pragma once

// How the station and its file-reading program speak. Plain C++: the program
// (built without Qt and without the station's libraries) and the station's
// file service both include it.
//
// The station starts one process per request, and says what it wants in the
// arguments, never through a shell:
//
//   lumaroth-fileread read <path> <most bytes> <whole>
//                          [<bytes> <modified ns> <changed ns> <inode> <device>]
//       Reads the file, up to <most bytes>, and says whether it holds more
//       (kMore). With <whole> 1, a file larger than <most bytes> is not read
//       at all: answered kDone with kMore and no bytes. With a known stamp:
//       only if the file is no longer as it says; answered kUnchanged,
//       unread, when it still is.
//   lumaroth-fileread place <chosen> <folder> <target>
//       Makes <folder> (and its parents) when it is missing and says what its
//       file <target> is beside <chosen>: kPlaceChosen, kPlaceFree,
//       kPlaceSameBytes or kPlaceDifferent, in End::detail.
//   lumaroth-fileread copy <from> <to> <most bytes>
//       Copies <from> through a new file beside <to>, which takes the place of
//       <to> only once it is whole; a source of more than <most bytes> is
//       refused (kFailed with kMore) and nothing is left behind.
//
// Before it looks at anything of a file, the process says where it stands:
// a kWhereTag frame that names the mounts its looks touch now (each mount
// point followed by a zero byte), again whenever that changes as it walks a
// path's links (MountWalk.h), and then waits for one byte on its standard
// input: kGo, to go on; anything else, or the end, and it ends unheard. A
// share that holds its reads holds the process only once the station has
// counted it there.
//
// The answer, on the process's standard output, is a row of frames, each a
// Frame header and `length` bytes: kWhereTag frames as above, at most one kStampTag (what the file is,
// once it has been opened or looked at), then for a read the bytes in
// kChunkTag frames of at most kChunkBytes, and last one kEndTag (an End, then
// up to kMaxTextBytes of UTF-8 saying why, for a failure). The process ends
// after the end frame.

#include "core/FileStamp.h"

#include <cstdint>
#include <type_traits>

namespace fileread {

inline constexpr char kProgramName[] = "lumaroth-fileread";

inline constexpr char kReadOperation[] = "read";
inline constexpr char kPlaceOperation[] = "place";
inline constexpr char kCopyOperation[] = "copy";

// The program holds no more than one chunk of a file at a time.
inline constexpr std::uint32_t kChunkBytes = 64 * 1024;
inline constexpr std::uint32_t kMaxTextBytes = 4096;
// The longest path the station sends.
inline constexpr std::uint32_t kMaxPathBytes = 16 * 1024;

// The processes run this much nicer than the station, so that one at work
// leaves the processor to the station first.
inline constexpr int kNice = 10;

struct Frame {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
};

inline constexpr std::uint32_t kStampTag = 0x53464C52; // "RLFS"
inline constexpr std::uint32_t kChunkTag = 0x43464C52; // "RLFC"
inline constexpr std::uint32_t kEndTag = 0x45464C52;   // "RLFE"
inline constexpr std::uint32_t kWhereTag = 0x57464C52; // "RLFW"
// The most a kWhereTag frame holds.
inline constexpr std::uint32_t kMaxWhereBytes = 3 * (kMaxPathBytes + 1);
// The station's word to go on after a kWhereTag frame.
inline constexpr char kGo = 'g';

// What a file is on disk.
using Stamp = FileStamp;

// How a request ended.
inline constexpr std::uint32_t kDone = 0;
inline constexpr std::uint32_t kUnchanged = 1; // asked only if changed, and it is as it was
inline constexpr std::uint32_t kMissing = 2;   // no such file (or folder on its way)
inline constexpr std::uint32_t kFailed = 3;    // the text says why

// End::detail: flags for a read or a copy, the kind of place for a place.
inline constexpr std::uint32_t kMore = 1; // the file holds more than the most asked for
inline constexpr std::uint32_t kPlaceChosen = 0;
inline constexpr std::uint32_t kPlaceFree = 1;
inline constexpr std::uint32_t kPlaceSameBytes = 2;
inline constexpr std::uint32_t kPlaceDifferent = 3;

struct End {
    std::uint32_t outcome = kFailed;
    std::uint32_t detail = 0;
};

static_assert(std::is_trivially_copyable_v<Frame> && sizeof(Frame) == 8);
static_assert(std::is_trivially_copyable_v<Stamp> && sizeof(Stamp) == 40);
static_assert(std::is_trivially_copyable_v<End> && sizeof(End) == 8);

} // namespace fileread
