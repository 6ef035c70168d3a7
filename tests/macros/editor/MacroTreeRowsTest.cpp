// The tree's drops and the typed comments, driven on the stored rows alone,
// without the window.
#include "EditorFixture.h"
#include "macros/editor/MacroComments.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/MacroTreeStore.h"

namespace {

// Folders A (with B inside) and Other at the root; macro M in A (SortOrder 7)
// and N in Other (SortOrder 8), M with two steps.
class MacroTreeRows : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        ids["A"] = addFolder("A", 0);
        ids["B"] = addFolder("B", ids["A"]);
        ids["Other"] = addFolder("Other", 0);
        ids["M"] = addMacro("M", ids["A"], 7);
        ids["N"] = addMacro("N", ids["Other"], 8);
        ids["root"] = 0;
    }
    qint64 addFolder(const QString& name, qint64 parent) {
        return insert("INSERT INTO MacroFolders (MacroFolder, Parent_ID) VALUES (?, ?)", {name, parent});
    }
    qint64 addMacro(const QString& name, qint64 folder, int sort) {
        return insert("INSERT INTO Macros (Macro, MacroFolder_ID, SortOrder) VALUES (?, ?, ?)",
                      {name, folder, sort});
    }
    // Every folder with its parent and every macro with its folder and
    // SortOrder, by name.
    QStringList rows() {
        QStringList out;
        for (const QVariant& v : column("SELECT f.MacroFolder || '<' || COALESCE(p.MacroFolder, 'root') "
                                        "FROM MacroFolders f LEFT JOIN MacroFolders p "
                                        "ON p.MacroFolder_ID = f.Parent_ID ORDER BY f.MacroFolder"))
            out << v.toString();
        for (const QVariant& v :
             column("SELECT m.Macro || '<' || COALESCE(f.MacroFolder, 'root') || '#' || m.SortOrder "
                    "FROM Macros m LEFT JOIN MacroFolders f ON f.MacroFolder_ID = m.MacroFolder_ID "
                    "ORDER BY m.Macro"))
            out << v.toString();
        return out;
    }

    QHash<QString, qint64> ids;
};

struct DropCase {
    const char* what;
    const char* moved;
    bool movedIsMacro;
    const char* target;
    bool targetIsMacro;
    QStringList rowsAfter;
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.moved << (c.movedIsMacro ? " (macro)" : " (folder)") << " onto " << c.target
        << (c.targetIsMacro ? " (macro)" : " (folder)");
}

class MacroTreeDrop : public MacroTreeRows, public ::testing::WithParamInterface<DropCase> {};

TEST_P(MacroTreeDrop, MovesByTheKindsOfBothNodes) {
    const DropCase& c = GetParam();
    QString error;
    EXPECT_TRUE(macrotree::dropNode(db(), {ids.value(c.moved), c.movedIsMacro},
                                    {ids.value(c.target), c.targetIsMacro}, &error))
        << error.toStdString();
    EXPECT_EQ(rows(), c.rowsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MacroTreeDrop,
    ::testing::Values(
        DropCase{"FolderIntoFolder",
                 "B",
                 false,
                 "Other",
                 false,
                 {"A<root", "B<Other", "Other<root", "M<A#7", "N<Other#8"}},
        DropCase{"FolderIntoRoot",
                 "B",
                 false,
                 "root",
                 false,
                 {"A<root", "B<root", "Other<root", "M<A#7", "N<Other#8"}},
        // Into a folder a macro keeps its SortOrder.
        DropCase{"MacroIntoFolder",
                 "M",
                 true,
                 "Other",
                 false,
                 {"A<root", "B<A", "Other<root", "M<Other#7", "N<Other#8"}},
        DropCase{"MacroIntoRoot",
                 "M",
                 true,
                 "root",
                 false,
                 {"A<root", "B<A", "Other<root", "M<root#7", "N<Other#8"}},
        // On a macro it takes that one's place, which moves on.
        DropCase{
            "MacroOnMacro", "M", true, "N", true, {"A<root", "B<A", "Other<root", "M<Other#8", "N<Other#9"}},
        DropCase{"FolderOnMacroStays",
                 "B",
                 false,
                 "N",
                 true,
                 {"A<root", "B<A", "Other<root", "M<A#7", "N<Other#8"}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.what); });

TEST_F(MacroTreeRows, ATypedCommentGoesToTheSelectedFolderMacroOrStep) {
    SaveMacro(db(), "M", steps({macroline::delayLine(1), macroline::delayLine(2)}));
    auto folderComment = [&](const char* name) {
        return value("SELECT Description FROM MacroFolders WHERE MacroFolder = ?", {name});
    };
    auto macroComment = [&](const char* name) {
        return value("SELECT Description FROM Macros WHERE Macro = ?", {name});
    };
    auto stepComments = [&] {
        return column("SELECT Description FROM MacrosDetails ORDER BY MacroDetails_ID");
    };
    const QVariantList stepsBefore = stepComments();
    ASSERT_EQ(stepsBefore.size(), 2);

    // The root has no row: nothing is written, and that is no failure.
    EXPECT_TRUE(macrocomments::writeComment(db(), {false, 0, "Macros", 0}, "root"));
    EXPECT_TRUE(folderComment("A").isNull());
    EXPECT_TRUE(macroComment("M").isNull());

    EXPECT_TRUE(macrocomments::writeComment(db(), {false, ids["B"], "B", 0}, "in B"));
    EXPECT_EQ(folderComment("B"), "in B");
    EXPECT_TRUE(folderComment("A").isNull());

    // A macro without a selected step takes the comment itself.
    EXPECT_TRUE(macrocomments::writeComment(db(), {true, ids["M"], "M", 0}, "all of M"));
    EXPECT_EQ(macroComment("M"), "all of M");
    EXPECT_EQ(stepComments(), stepsBefore);

    EXPECT_TRUE(macrocomments::writeComment(db(), {true, ids["M"], "M", 2}, "second"));
    EXPECT_EQ(stepComments(), (QVariantList{stepsBefore.at(0), "second"}));
    EXPECT_EQ(macroComment("M"), "all of M");

    // A step the macro does not have writes nothing.
    EXPECT_TRUE(macrocomments::writeComment(db(), {true, ids["M"], "M", 3}, "third"));
    EXPECT_EQ(stepComments(), (QVariantList{stepsBefore.at(0), "second"}));
}

} // namespace
