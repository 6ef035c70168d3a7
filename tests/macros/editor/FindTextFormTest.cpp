#include "macros/editor/FindTextForm.h"
#include "MacroFormFixture.h"
#include "support/TypeKeys.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

namespace {

// Calls `seen` with every event of the program while it is installed.
class EventHook : public QObject {
public:
    explicit EventHook(std::function<void(QObject*, QEvent*)> seen) : m_seen(std::move(seen)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        m_seen(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_seen;
};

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

// The "not found" box is a real one, dismissed with Return or the mouse, and
// the window manager's part is played here: as the box goes it activates
// windows of its own choosing, at once or a little later, in any order, and a
// key typed at once goes to whatever it made active. Whatever it does, the
// find window stays, has the keyboard with its word selected, and what is
// typed next replaces the word.
TEST_F(FindTextFormTest, AfterNotFoundTheWindowKeepsTheKeyboardWhateverTheWindowManagerDoes) {
    enum Target { Editor, Find };
    struct Activation {
        Target target;
        int afterMs; // after the box is hidden; 0: while it goes
    };
    struct Case {
        const char* name;
        bool byMouse;
        std::vector<Activation> activations;
        int keyAfterMs; // a key typed to the active window's focus; -1: none
    };
    const Case cases[] = {
        {"mouse, nothing activated", true, {}, -1},
        {"Return, nothing activated", false, {}, -1},
        {"Return, the editor at once", false, {{Editor, 0}}, -1},
        {"Return, the find window then the editor", false, {{Find, 0}, {Editor, 30}}, -1},
        {"Return, the editor late and again", false, {{Editor, 60}, {Editor, 250}}, -1},
        {"Return, the editor then the find window", false, {{Editor, 0}, {Find, 20}}, -1},
        {"Return, the editor at once and a key at once", false, {{Editor, 0}}, 0},
        {"mouse, the editor late and a key after it", true, {{Editor, 40}}, 80},
    };
    MessageHandler recorder = setMessageHandler({}); // real boxes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindTextForm* find = open();
        ASSERT_NE(find, nullptr);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
        auto* text = find->findChild<QLineEdit*>("Text1");
        // What is scheduled below goes with this round.
        QObject round;
        int played = 0;
        const int toPlay = int(c.activations.size()) + (c.keyAfterMs >= 0 ? 1 : 0);
        const auto activate = [&](Target t) {
            (t == Editor ? static_cast<QWidget*>(form()) : find)->activateWindow();
            ++played;
        };
        const auto typeToActive = [&] {
            QWidget* target = QApplication::focusWidget();
            if (!target)
                target = QApplication::activeWindow();
            if (target == nullptr || target == find || target->window() == find)
                target = tree(); // where the keys went when the window manager kept the editor active
            typeKeys(target, QStringLiteral("x"));
            ++played;
        };
        // The window manager, as the box goes.
        EventHook onHide([&](QObject* box, QEvent* e) {
            if (e->type() != QEvent::Hide || !qobject_cast<QMessageBox*>(box))
                return;
            for (const Activation& a : c.activations) {
                if (a.afterMs == 0)
                    activate(a.target);
                else
                    QTimer::singleShot(a.afterMs, &round, [&, t = a.target] { activate(t); });
            }
            if (c.keyAfterMs >= 0)
                QTimer::singleShot(c.keyAfterMs, &round, typeToActive);
        });
        qApp->installEventFilter(&onHide);
        // The operator, once the box is up.
        QTimer dismiss;
        QObject::connect(&dismiss, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            dismiss.stop();
            if (c.byMouse) {
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                const QPointF at(ok->rect().center());
                QMouseEvent press(QEvent::MouseButtonPress, at, ok->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, ok->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &release);
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
        });
        dismiss.start(10);
        text->setText(QStringLiteral("nothing here"));
        key(find, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return played == toPlay; }, 3000));
        spinFor(50);
        qApp->removeEventFilter(&onHide);
        ASSERT_EQ(form()->findTextForm(), find) << "the find window closed";
        EXPECT_TRUE(find->isVisible());
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }, 2000));
        EXPECT_EQ(QApplication::focusWidget(), text);
        if (c.keyAfterMs >= 0) {
            EXPECT_EQ(text->text(), QStringLiteral("x")) << "the key typed at once replaces the word";
        } else {
            EXPECT_EQ(text->selectedText(), QStringLiteral("nothing here"));
            typeKeys(QApplication::focusWidget() ? QApplication::focusWidget() : find, QStringLiteral("x"));
            EXPECT_EQ(text->text(), QStringLiteral("x"));
        }
        // Escape still closes it.
        key(find, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));
    }
    setMessageHandler(recorder);
}

// Once the operator has acted again, another window made active closes the
// find window as before, and a press in another window of the program
// closes it at once.
TEST_F(FindTextFormTest, AfterNotFoundTheOperatorLeavingStillClosesTheWindow) {
    FindTextForm* find = open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
    type(find, "nothing here");
    ASSERT_EQ(messages.texts(), QStringList{"That text was not found in the tree"});
    EXPECT_TRUE(find->settling());
    click(node("Stage"));
    EXPECT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));

    find = open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
    type(find, "nothing here");
    typeKeys(find->findChild<QLineEdit*>("Text1"), QStringLiteral("s"));
    EXPECT_FALSE(find->settling());
    form()->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return form()->findTextForm() == nullptr; }));

    // Left alone, it stops keeping the keyboard after a while (the real timer).
    find = open();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == find; }));
    type(find, "nothing here");
    EXPECT_TRUE(find->settling());
    EXPECT_TRUE(waitUntil([&] { return !find->settling(); }, FindTextForm::kSettleMs + 3000));
    EXPECT_TRUE(find->isVisible());
    form()->activateWindow();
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
