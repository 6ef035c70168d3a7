#pragma once

#include "config/BackgroundReading.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <memory>

class QWidget;

// Imports area, preset and channel names from the DCache files a Voruro
// project generates (folder DCache of the program folder) into the name tables
// of the main database. The files are read on a worker thread within bounds
// and the names written once the reading is done, all in one transaction. A
// missing or faulty file ends the import there: the files before it are
// imported, it and the files after it are not. A file past a bound refuses
// the whole import, and nothing is changed.
class DCacheImport : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Clear,     // empty each imported table first
        Overwrite, // replace the names the files mention, keep the rest
        Append,    // only add names that are missing
    };
    struct Options {
        bool areas = true;
        bool presets = true;
        bool channels = true;
        Mode mode = Mode::Clear;
    };
    // What the operator is told; no message when the reading was cancelled.
    struct Outcome {
        QString message;
        QMessageBox::Icon icon = QMessageBox::Information;
        bool succeeded = false;
    };

    static constexpr int kMapSize = 257; // area indices 0 to 256

    // Bounds of what the files may make the station read and keep; a file
    // past one is refused by name. 255 areas of 96 named presets come to
    // about 1 MB and 25,000 lines.
    // Each file itself.
    static constexpr qint64 kMaxDCacheFileBytes = 4 * 1024 * 1024;
    // Lines of each file, its first included.
    static constexpr int kMaxDCacheLines = 256 * 1024;
    // Names kept from each file: an area, preset or channel named again
    // counts once.
    static constexpr int kMaxDCacheNames = 32 * 1024;

    // `window` (optional) is where the progress window shows.
    DCacheImport(const QSqlDatabase& database, QString dcacheFolder, QWidget* window = nullptr,
                 QObject* parent = nullptr);
    // A reading still running is told to stop; nothing is written.
    ~DCacheImport() override;

    // Starts the reading; finished() tells the outcome once the names are
    // written.
    void start(const Options& options);

    static QString successText();
    static QString notFoundText(const QString& notFoundLine);
    static QString errorText(const QString& error);

    enum class Kind { Areas, Presets, Channels };
    // One name as read: `number` is the preset or channel counted from 1 (0
    // for an area), `name` is cut to its column, `line` is where it was read.
    struct Name {
        qint32 area = 0;
        qint32 number = 0;
        QString name;
        bool cut = false;
        int line = 0;
    };
    // What a reading gives back, as plain values.
    struct Reading {
        enum class Status { Ok, Stopped, TooBig, Cancelled };
        // Stopped: a file was missing or faulty and `stop` says so; the files
        // before it were read. TooBig: `file` is past a bound for `reason`.
        Status status = Status::Ok;
        Outcome stop;
        QString file;
        QString reason;
        // The names of each kind to write, in the order of the files; a file
        // read for the area map alone gives none.
        std::array<QList<Name>, 3> names;
        std::array<bool, 3> write{};
    };
    // Reads the files the options ask for, within the bounds above; safe on a
    // worker thread, which `progress` (optional) follows and may cancel.
    static Reading read(const QString& folder, const Options& options,
                        importread::ReadProgress* progress = nullptr);

signals:
    void finished(const DCacheImport::Outcome& outcome);

private:
    void readDone();
    Outcome written(const Reading& reading);

    // Looked up at each use: an import still reading at the shutdown never
    // keeps the database in use past its close.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
    QString m_folder;
    Mode m_mode = Mode::Clear;
    importread::BackgroundReading* m_reading;
    std::shared_ptr<Reading> m_result; // written by the worker before it finishes
};
