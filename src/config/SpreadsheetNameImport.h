#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

class QProgressDialog;
class QPushButton;
class QThread;
class QWidget;

// Import of area and channel names from the workbook AreaChannelNames in the
// data folder: an .xlsx or .ods workbook (sheet "sheet1", else the first) or
// a .csv file. Rows from 7 down to the first row whose column 1 is empty hold
// area, area name, channel and channel name.
namespace sheetimport {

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

// Shared between a reading worker and the window that waits for it.
struct ReadProgress {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};  // bytes read (inflated) so far
    std::atomic<qint64> total{0}; // bytes expected, 0 while unknown
};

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

enum class Outcome { Declined, Missing, Started, Unreadable, TooBig, Cancelled, Failed, Finished };

// One import under way: the workbook is read on a worker thread while a
// progress window shows how far it got and the station goes on; the names
// are written when the reading is done. Owned by the button, so that a
// dialog that goes stops the reading.
class SheetImport : public QObject {
    Q_OBJECT
public:
    SheetImport(QPushButton* button, QString path, QSqlDatabase db);
    ~SheetImport() override;

    void start();

signals:
    void finished(sheetimport::Outcome outcome);

private:
    struct Shared;
    void showProgress();
    void parsed();
    void end(Outcome outcome, const QString& message);
    void restore();

    QPointer<QPushButton> m_button;
    QPointer<QWidget> m_window; // the dialog that shows the wait cursor
    QString m_path;
    QSqlDatabase m_db;
    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    QPointer<QProgressDialog> m_progress;
    QTimer m_poll;
    bool m_busy = false;
};

// The ImportButton's click: the question, then the workbook of `folder` read
// and written to `db` while the button is disabled and the dialog shows the
// wait cursor. Declined and Missing end at once; Started means the import
// goes on and ends with its closing message.
Outcome ImportButton_Click(QPushButton* button, const QString& folder, const QSqlDatabase& db);

} // namespace sheetimport
