#pragma once

#include <QMessageBox>
#include <QSqlDatabase>
#include <QString>
#include <array>

// Imports area, preset and channel names from the DCache files a Voruro
// project generates (folder DCache of the program folder) into the name tables
// of the main database. Each file is one transaction: a file that fails leaves
// its table as it was, files imported before it keep their rows.
class DCacheImport {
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
    // What the operator is told.
    struct Outcome {
        QString message;
        QMessageBox::Icon icon = QMessageBox::Information;
        bool succeeded = false;
    };

    static constexpr int kMapSize = 257; // area indices 0 to 256

    DCacheImport(QSqlDatabase database, QString dcacheFolder);

    Outcome run(const Options& options);

    static QString successText();
    static QString notFoundText(const QString& notFoundLine);
    static QString errorText(const QString& error);

private:
    enum class Kind { Areas, Presets, Channels };

    Outcome runFiles(const Options& options);
    bool importFile(Kind kind, const Options& options, bool mapOnly, Outcome* outcome);
    // One record; false with the error's text.
    bool importLine(Kind kind, const QString& line, Mode mode, bool mapOnly, QString* error);
    bool writeName(Kind kind, int area, int number, const QString& name, Mode mode, QString* error);
    // The name of a line, cut to its column and counted when it had to be.
    QString fitted(const QString& name, int width);

    QSqlDatabase m_db;
    QString m_folder;
    std::array<qint32, kMapSize> m_areaMap{};
    int m_fileCuts = 0;  // names cut in the file being imported
    int m_savedCuts = 0; // names cut in the files committed
};
