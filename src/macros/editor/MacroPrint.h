#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class QTextDocument;

// The printed form of a macro: a heading with the station and the macro, then
// one line per step, delays in blue.
struct MacroPrintout {
    QString identity;     // the station's identity text
    QString macroName;    // the name shown in the heading
    QDateTime at;         // when it was printed
    QStringList display;  // the display line of each step
    QStringList commands; // the tagged line of each step, aligned with display
};

// The message when no program can show the written document.
QString printViewerMissingMessage();

// The document, paragraph by paragraph: the station, an empty line, the macro
// and the time, two empty lines, the steps, an empty line.
std::unique_ptr<QTextDocument> buildMacroDocument(const MacroPrintout& printout);

// Writes the document as a PDF file; false with `error` when it cannot.
bool writeMacroPdf(QTextDocument& document, const QString& path, QString* error = nullptr);
