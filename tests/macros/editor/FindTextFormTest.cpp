#include "macros/editor/FindTextForm.h"
#include "MacroFormFixture.h"

#include <QKeyEvent>
#include <QLabel>

namespace {

class FindTextFormTest : public MacroFormTest {
protected:
    void SetUp() override {
        MacroFormTest::SetUp();
        const qint64 lobby = addFolder("Lobby");
        addMacro("Lobby Lights", lobby, 1);
        addMacro("Stage", 0, 2);
        addMacro("GLOBE", 0, 3);
        shownForm();
    }
    FindTextForm* open() {
        action("FindMenuItem")->trigger();
        return form()->findTextForm();
    }
    void key(FindTextForm* find, Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(find->findChild<QLineEdit*>("Text1"), &press);
    }
    void type(FindTextForm* find, const QString& text) {
        find->findChild<QLineEdit*>("Text1")->setText(text);
        key(find, Qt::Key_Return);
    }
    QStringList red() {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->background(0).style() != Qt::NoBrush &&
                (*it)->background(0).color() == QColor(255, 0, 0))
                out << (*it)->text(0);
        return out;
    }
};

} // namespace

TEST_F(FindTextFormTest, TheFindWindowIsAToolWindowOfTheEditorBesideItsCorner) {
    FindTextForm* find = open();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_TRUE(find->windowFlags() & Qt::Tool);
    EXPECT_EQ(find->parentWidget(), form());
    EXPECT_EQ(find->pos(), form()->pos() + QPoint(350 / 15, 150 / 15));
    EXPECT_NE(find->findChild<QLabel*>("XLabel"), nullptr);
    EXPECT_EQ(open(), find); // one window
}

TEST_F(FindTextFormTest, EnterMarksEveryNodeHoldingTheTextInAnyCaseAndScrollsToIt) {
    FindTextForm* find = open();
    struct Case {
        const char* text;
        QStringList marked;
    };
    const Case cases[] = {
        {"lob", {"Lobby", "Lobby Lights", "GLOBE"}},
        {"MACROS", {"Macros"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        type(find, c.text);
        EXPECT_EQ(red(), c.marked);
    }
    type(find, "lights");
    // The match inside the closed folder was brought into view.
    EXPECT_TRUE(node("Lobby")->isExpanded());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_TRUE(find->isVisible());
}

// The box that says nothing was found takes the focus from the find window,
// which must not close it.
TEST_F(FindTextFormTest, NoMatchIsSaidWithoutClosingTheWindow) {
    FindTextForm* find = open();
    MessageHandler recorder = setMessageHandler({});
    setMessageHandler([&](const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                          const QString& title, MessageBox::StandardButton def) {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(find, &deactivate);
        return recorder(text, icon, buttons, title, def);
    });
    type(find, "nothing here");
    setMessageHandler(recorder);
    EXPECT_EQ(messages.texts(), QStringList{"That text was not found in the tree"});
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Information);
    ASSERT_NE(form()->findTextForm(), nullptr);
    EXPECT_TRUE(find->isVisible());
}

TEST_F(FindTextFormTest, EscAndTheCloseBoxClearTheMarksButLosingTheFocusKeepsThem) {
    FindTextForm* find = open();
    type(find, "stage");
    ASSERT_EQ(red(), QStringList{"Stage"});
    key(find, Qt::Key_Escape);
    EXPECT_TRUE(red().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));

    find = open();
    type(find, "stage");
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(find->findChild<QLabel*>("XLabel"), &release);
    EXPECT_TRUE(red().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));

    find = open();
    type(find, "stage");
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(find, &deactivate);
    ASSERT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));
    EXPECT_EQ(red(), QStringList{"Stage"});
    // Until the next press on the tree.
    click(node("GLOBE"));
    EXPECT_TRUE(red().isEmpty());
}

// The "not found" box may close with the editor made active (the window
// manager's choice): the find window takes the keyboard back, so Escape,
// pressed wherever the keyboard is, closes it instead of leaving it over the
// editor's File and Find menus.
TEST_F(FindTextFormTest, AfterNotFoundTheKeyboardIsBackInTheBoxAndEscapeClosesIt) {
    FindTextForm* find = open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
    MessageHandler recorder = setMessageHandler({});
    setMessageHandler([&](const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                          const QString& title, MessageBox::StandardButton def) {
        form()->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == form(); }));
        return recorder(text, icon, buttons, title, def);
    });
    type(find, "nothing here");
    setMessageHandler(recorder);
    EXPECT_EQ(messages.texts(), QStringList{"That text was not found in the tree"});
    ASSERT_NE(form()->findTextForm(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
    QWidget* keyboard = QApplication::focusWidget();
    EXPECT_EQ(keyboard, find->findChild<QLineEdit*>("Text1"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(keyboard ? keyboard : form(), &escape);
    EXPECT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));

    // Escape on the window itself (the close box or the frame clicked last) closes it too.
    find = open();
    QKeyEvent onWindow(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(find, &onWindow);
    EXPECT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));
}

// The close box takes the room its X needs in whatever font it is drawn.
TEST_F(FindTextFormTest, TheCloseBoxIsNeverSmallerThanItsText) {
    FindTextForm* find = open();
    auto* x = find->findChild<QLabel*>("XLabel");
    ASSERT_NE(x, nullptr);
    for (int points : {9, 20, 32}) {
        SCOPED_TRACE(points);
        find->setFont(QFont(QStringLiteral("Arial"), points));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GE(x->width(), x->sizeHint().width());
        EXPECT_GE(x->height(), x->sizeHint().height());
    }
}
