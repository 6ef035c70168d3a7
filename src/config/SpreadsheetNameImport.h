#pragma once

#include "config/WorkbookReading.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPushButton;
class QWidget;

// Import of area and channel names from the workbook AreaChannelNames in the
// data folder: an .xlsx or .ods workbook (sheet "sheet1", else the first) or
// a .csv file. Rows from 7 down to the first row whose column 1 is empty hold
// area, area name, channel and channel name.
namespace sheetimport {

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
// Nothing, with the reason, when a cell is not. Names longer than their
// column are cut to it; `cutNames` (optional) counts them.
std::optional<QList<NameRow>> nameRows(const QList<QStringList>& sheet, QString* error,
                                       int* cutNames = nullptr);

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
    SheetImport(QPushButton* button, QString path, const QSqlDatabase& db);
    ~SheetImport() override;

    void start();

signals:
    void finished(sheetimport::Outcome outcome);

private:
    void parsed();
    void end(Outcome outcome, const QString& message);
    void restore();

    QPointer<QPushButton> m_button;
    QPointer<QWidget> m_window; // the dialog that shows the wait cursor
    QString m_path;
    // Looked up at each use: an import still reading at the shutdown never
    // keeps the database in use past its close.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
    importread::BackgroundReading* m_reading;
    std::shared_ptr<SheetRead> m_result; // written by the worker before it finishes
    bool m_busy = false;
};

// The ImportButton's click: the question, then the workbook of `folder` read
// and written to `db` while the button is disabled and the dialog shows the
// wait cursor. Declined and Missing end at once; Started means the import
// goes on and ends with its closing message.
Outcome ImportButton_Click(QPushButton* button, const QString& folder, const QSqlDatabase& db);

} // namespace sheetimport
