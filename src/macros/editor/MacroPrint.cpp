/*
 * Lays out a macro as a text document and writes such a document to a PDF file. buildMacroDocument
 * turns the printout into formatted paragraphs and hands over ownership; writeMacroPdf prints a
 * document it is given and judges the result by the file on disk. The two share no state beyond
 * the document the caller passes on.
 */
#include "macros/editor/MacroPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QTextCharFormat font(int points, bool bold, const QColor& colour = Qt::black) {
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Arial")});
    f.setFontPointSize(points);
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    f.setForeground(colour);
    return f;
}

} // namespace

QString printViewerMissingMessage() {
    return QStringLiteral("The Print Feature relies on a PDF viewer being installed on this machine");
}

std::unique_ptr<QTextDocument> buildMacroDocument(const MacroPrintout& printout) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    bool first = true;
    // A new document already holds one empty block. The first paragraph fills it, and later ones
    // insert their own; inserting from the start would leave a blank line on top. Empty text still
    // makes a line, with the height of its font.
    auto paragraph = [&](const QString& text, const QTextCharFormat& format) {
        if (first) {
            cursor.setBlockCharFormat(format);
            first = false;
        } else {
            cursor.insertBlock(QTextBlockFormat(), format);
        }
        cursor.setCharFormat(format);
        if (!text.isEmpty())
            cursor.insertText(text, format);
    };
    paragraph(QStringLiteral("Lumaroth - ") + printout.identity, font(14, true));
    paragraph(QString(), font(14, true));
    paragraph(QStringLiteral("Macro:   '") + printout.macroName + QStringLiteral("'    as at ") +
                  QLocale::system().toString(printout.at, QLocale::ShortFormat),
              font(12, true));
    paragraph(QString(), font(12, false));
    paragraph(QString(), font(12, false));
    // The display list sets the number of lines. If commands is shorter, value(i) gives an empty
    // text and the step prints in black.
    for (int i = 0; i < printout.display.size(); ++i) {
        // Case matters: a macro named "Delay" is no delay.
        const bool delay = printout.commands.value(i).contains(QLatin1String("DELAY"), Qt::CaseSensitive);
        paragraph(printout.display.at(i), font(10, false, delay ? Qt::blue : Qt::black));
    }
    paragraph(QString(), font(10, false));
    return document;
}

bool writeMacroPdf(QTextDocument& document, const QString& path, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    document.print(&printer);
    // print() returns no result, so success is read from the file: it must exist and not be empty.
    const QFileInfo written(path);
    if (written.exists() && written.size() > 0)
        return true;
    if (error)
        *error = QStringLiteral("%1 could not be written").arg(path);
    return false;
}
