#pragma once

#include "config/BackgroundReading.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reading the cells of a workbook (.xlsx, .ods or .csv) within bounds, on any
// thread: an archive member is inflated a chunk at a time into a streaming
// XML reader, and a file or member past its bound is refused whole.
namespace sheetimport {

// The first row of names; the rows above it are the sheet's headings.
inline constexpr int kFirstRow = 7;

// Bounds of what a workbook may make the station read. A file past them is
// refused whole, with a message that names it.
// The workbook file itself.
inline constexpr qint64 kMaxWorkbookBytes = 16 * 1024 * 1024;
// What any one member of an .xlsx or .ods archive may inflate to, counted
// while it inflates.
inline constexpr qint64 kMaxMemberBytes = 16 * 1024 * 1024;
// How many times its compressed size a member may inflate to, once past
// kRatioFreeBytes (small members are never judged by their ratio).
inline constexpr qint64 kMaxInflateRatio = 100;
inline constexpr qint64 kRatioFreeBytes = 1024 * 1024;
// Rows of a sheet that are kept: every area/channel pair fits many times.
inline constexpr int kMaxSheetRows = 65536;
// Characters of one cell: far more than any name, or the number beside it.
// A longer cell refuses the workbook rather than being kept in part.
inline constexpr qsizetype kMaxCellChars = 1024;
// Characters kept from a whole workbook (the cells of the sheets read, and
// the shared texts they use): a full sheet of names fits. Repeated cells and
// spelled-out blanks count as often as they repeat.
inline constexpr qint64 kMaxKeptTextChars = 8 * 1024 * 1024;

// Rows and cells walked across a whole workbook, every table or sheet read,
// a repeated row or cell counted as often as it is walked: a few bytes may
// ask for a row a million times over, in table after table. A full sheet of
// names comes to a fifth of it. Tables that cannot be the one read are
// passed over unwalked.
inline constexpr qint64 kMaxCellsWalked = 2 * 1024 * 1024;

// Shared between a reading worker and the window that waits for it; the
// bytes it counts are those inflated.
using importread::ReadProgress;

enum class ReadStatus { Ok, Unreadable, TooBig, Cancelled };

struct SheetRead {
    ReadStatus status = ReadStatus::Unreadable;
    QList<QStringList> rows; // the cells, row by row from row 1, four columns
    QString error;           // why, when not Ok
};

// The workbook in `folder` (AreaChannelNames.xlsx, .ods or .csv, any case of
// the name), or "" when there is none.
QString findWorkbook(const QString& folder);

// The cells of the chosen sheet as texts, row by row from row 1, the first
// four columns only (a number as its value, anything else as its text).
// Reads within the bounds above; safe to run on a worker thread, which
// `progress` (optional) follows and may cancel.
SheetRead readSheetBounded(const QString& path, ReadProgress* progress = nullptr);
// The same, nothing with the reason when the file cannot be read.
std::optional<QList<QStringList>> readSheet(const QString& path, QString* error);

// The hook through which tests make a reading run out of memory; it is
// called as each member of an archive, or the .csv file, is opened.
using importread::PartOpenedHook;
using importread::setPartOpenedHook;

} // namespace sheetimport
