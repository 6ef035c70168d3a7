#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class QPushButton;
class QWidget;

// Import of area and channel names from the workbook AreaChannelNames in the
// data folder: an .xlsx or .ods workbook (sheet "sheet1", else the first) or
// a .csv file. Rows from 7 down to the first row whose column 1 is empty hold
// area, area name, channel and channel name.
namespace sheetimport {

inline constexpr int kFirstRow = 7;

// The workbook in `folder` (AreaChannelNames.xlsx, .ods or .csv, any case of
// the name), or "" when there is none.
QString findWorkbook(const QString& folder);

// The cells of the chosen sheet as texts, row by row from row 1, the first
// four columns only (a number as its value, anything else as its text).
// Nothing, with the reason, when the file cannot be read.
std::optional<QList<QStringList>> readSheet(const QString& path, QString* error);

// One row of the import, checked.
struct NameRow {
    int sheetRow = 0;
    int area = 0;
    QString areaName;
    int channel = 0;
    QString channelName;
};

// The rows the import reads, from row 7 to the first empty column 1; area and
// channel must be whole numbers of 16 bits (an empty channel reads as 0).
// Nothing, with the reason, when a cell is not.
std::optional<QList<NameRow>> nameRows(const QList<QStringList>& sheet, QString* error);

// Writes the rows in one transaction: every area name becomes a blank, the
// channel names are emptied, then each row names its area (a known area gets
// the name and a trailing blank) and adds its channel. On any failure
// nothing is changed and the reason is given.
bool writeNames(const QSqlDatabase& db, const QList<NameRow>& rows, QString* error);

enum class Outcome { Declined, Missing, Unreadable, Failed, Finished };

// The whole import as the ImportButton runs it: the question, the wait
// cursor and the disabled button, then the workbook of `folder` written to
// `db`, and the closing message.
Outcome ImportButton_Click(QPushButton* button, const QString& folder, const QSqlDatabase& db);

} // namespace sheetimport
