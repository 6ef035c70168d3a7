#include "core/ui/TextRoom.h"
#include "support/ShownText.h"
#include "support/TypeKeys.h"

#include <QLineEdit>
#include <QString>

#include <gtest/gtest.h>

namespace {

const QString kStored = QStringLiteral("Colour wheel and gobo rotator over stage left wing 1");

} // namespace

// A box of stored text shows the beginning of each text the station puts in
// it, with the whole text on hover while it is too narrow; what the operator
// types goes in where the cursor is, in order, whether or not the box has
// the focus yet.
TEST(TextRoom, AStoredTextShowsItsBeginningAndTypingStaysInOrder) {
    QLineEdit edit;
    edit.setFixedWidth(120);
    textroom::showBeginning(&edit);
    edit.show();

    edit.setText(kStored);
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_FALSE(textroom::showsWhole(&edit));
    EXPECT_EQ(shownTip(edit.toolTip()), kStored);

    struct Case {
        const char* what;
        bool focused;
    };
    for (const Case c : {Case{"without the focus", false}, Case{"with the focus", true}}) {
        SCOPED_TRACE(c.what);
        edit.clear();
        if (c.focused)
            edit.setFocus();
        typeKeys(&edit, QStringLiteral("Halogen 50W"));
        EXPECT_EQ(edit.text(), QStringLiteral("Halogen 50W"));
        EXPECT_EQ(edit.cursorPosition(), edit.text().size());
        EXPECT_TRUE(textroom::showsWhole(&edit));
        EXPECT_TRUE(edit.toolTip().isEmpty());
    }

    // Set again by the station after typing: its beginning again.
    edit.clearFocus();
    edit.setText(kStored);
    EXPECT_EQ(edit.cursorPosition(), 0);
}
