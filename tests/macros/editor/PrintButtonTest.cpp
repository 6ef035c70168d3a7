#include "MacroFormFixture.h"
#include "macros/editor/MacroPrint.h"

#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

namespace {

class PrintButtonTest : public MacroFormTest {};

struct Paragraph {
    QString text;
    QStringList families;
    double points = 0;
    bool bold = false;
    QColor colour;
};

// Each paragraph with the font its text (or, when empty, the paragraph) is set in.
QList<Paragraph> paragraphs(const QTextDocument& document) {
    QList<Paragraph> out;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        QTextCharFormat f = b.charFormat();
        // An empty block has no fragments, so its own format has to serve. Otherwise the first
        // fragment speaks for the whole paragraph, and a format change further along is not seen.
        if (b.begin() != b.end())
            f = b.begin().fragment().charFormat();
        // An unset foreground is a default brush, whose colour is black, so black here means set
        // to black or left alone.
        out.append({b.text(), f.fontFamilies().toStringList(), f.fontPointSize(),
                    f.fontWeight() == QFont::Bold, f.foreground().color()});
    }
    return out;
}

} // namespace

// Both blue steps have upper-case DELAY in their command text. "(SUBMACRO:)Delay Lights" does not
// and stays black, so the colour follows the command, case included, and not the kind of step.
TEST_F(PrintButtonTest, TheDocumentHasTheHeadingAndOneLinePerStepWithDelaysInBlue) {
    const QDateTime at(QDate(2026, 3, 4), QTime(17, 5, 9));
    const MacroPrintout printout{
        "Front desk",
        "Evening",
        at,
        {"Area 3 to Preset 2 over 1.5sec", "Delay for 5.0 secs ", "Run: DELAY Lights", "Run: Delay Lights"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5", "(DELAY:)5", "(SUBMACRO:)DELAY Lights",
         "(SUBMACRO:)Delay Lights"}};
    const auto document = buildMacroDocument(printout);
    const QList<Paragraph> p = paragraphs(*document);
    const QString stamp = QLocale::system().toString(at, QLocale::ShortFormat);
    const struct {
        QString text;
        double points;
        bool bold;
        QColor colour;
    } expected[] = {
        {"Lumaroth - Front desk", 14, true, Qt::black},
        {"", 14, true, Qt::black},
        {"Macro:   'Evening'    as at " + stamp, 12, true, Qt::black},
        {"", 12, false, Qt::black},
        {"", 12, false, Qt::black},
        {"Area 3 to Preset 2 over 1.5sec", 10, false, Qt::black},
        {"Delay for 5.0 secs ", 10, false, Qt::blue},
        {"Run: DELAY Lights", 10, false, Qt::blue},
        {"Run: Delay Lights", 10, false, Qt::black},
        {"", 10, false, Qt::black},
    };
    // Ten paragraphs: five of heading, four steps and an empty one at the end. It must stop the
    // test, as the loop runs to p.size() and a longer list would read past the table.
    ASSERT_EQ(p.size(), int(std::size(expected)));
    for (int i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i].text, expected[i].text);
        EXPECT_EQ(p[i].families, QStringList{"Arial"});
        EXPECT_EQ(p[i].points, expected[i].points);
        EXPECT_EQ(p[i].bold, expected[i].bold);
        EXPECT_EQ(p[i].colour, expected[i].colour);
    }

    // A macro without steps and without a name: the heading alone.
    const auto empty = buildMacroDocument({QString(), QString(), at, {}, {}});
    const QList<Paragraph> heading = paragraphs(*empty);
    // Five of heading, no steps and the closing empty one.
    ASSERT_EQ(heading.size(), 6);
    EXPECT_EQ(heading[0].text, "Lumaroth - ");
    EXPECT_EQ(heading[2].text, "Macro:   ''    as at " + stamp);
}

TEST_F(PrintButtonTest, TheButtonIsHiddenAndDisabledAndPrintsThePdfInTheDataFolder) {
    addMacro("Evening");
    SaveMacro(db(), "Evening", steps({macroline::delayLine(5), macroline::presetLine(3, 2, 1.5)}));
    ts->userSettings().setText("StationIdentity", "Front desk");
    MacroForm* f = form();
    auto* print = f->findChild<QPushButton*>("PrintButton");
    // isHidden() asks for an explicit hide; isVisible() would also be false for a child of a form
    // that was not shown.
    EXPECT_TRUE(print->isHidden());
    EXPECT_FALSE(print->isEnabled());

    // The older editor's list names the macro and loads its steps.
    combo("MacroCombo")->setCurrentIndex(combo("MacroCombo")->findText("Evening"));
    EXPECT_TRUE(print->isEnabled());
    QStringList opened;
    // The opener captures this by reference, so setting it to false later makes the next click
    // meet a failing viewer.
    bool viewer = true;
    f->setDocumentOpener([&](const QString& path) {
        opened << path;
        return viewer;
    });
    f->PrintButton_Click();
    ASSERT_EQ(opened, QStringList{f->printFilePath()});
    EXPECT_TRUE(f->printFilePath().startsWith(ts->folder().root()));
    const QFileInfo pdf(f->printFilePath());
    EXPECT_GT(pdf.size(), 0);
    QFile file(pdf.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_TRUE(messages.texts().isEmpty());

    viewer = false;
    f->PrintButton_Click();
    ASSERT_EQ(messages.texts(),
              QStringList{"The Print Feature relies on a PDF viewer being installed on this machine"});
    EXPECT_EQ(messages.shown().at(0).icon, QMessageBox::Information);
    EXPECT_EQ(messages.shown().at(0).title, "");
}
