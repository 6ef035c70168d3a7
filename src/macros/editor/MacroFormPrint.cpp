// Printing the shown macro: a PDF document in the data folder, opened with
// the desktop's viewer.
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/MacroPrint.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHostInfo>
#include <QTextDocument>
#include <QUrl>

// Gathers the shown macro's step texts and name, the station's identity and the time into a
// MacroPrintout, writes that as a PDF under one fixed name in the station folder, and has it
// opened from there.
QString MacroForm::printFilePath() const {
    return QDir(m_station.folder().root()).filePath(QStringLiteral("Macro.pdf"));
}

void MacroForm::PrintButton_Click() {
    MacroPrintout printout;
    // The identity the station announces itself with at start-up.
    printout.identity =
        m_station.userSettings().text(QStringLiteral("StationIdentity"), QHostInfo::localHostName());
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo")))
        printout.macroName = combo->currentText();
    printout.at = m_station.clock().now();
    printout.display = List1();
    printout.commands = commandlist1();
    const std::unique_ptr<QTextDocument> document = buildMacroDocument(printout);
    const QString path = printFilePath();
    QString error;
    // A failed write ends here, so a PDF left at this path by an earlier print is not opened as if
    // it were this one.
    if (!writeMacroPdf(*document, path, &error)) {
        reportError(QStringLiteral("The macro could not be printed"), error);
        return;
    }
    // When set, m_documentOpener takes the place of the desktop's viewer.
    const bool opened =
        m_documentOpener ? m_documentOpener(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        showMessage(this, printViewerMissingMessage(), QMessageBox::Information);
}
