#pragma once

#include "EditorFixture.h"
#include "macros/editor/MacroEditor.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/MacroStore.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <memory>

// The macro editor window on a station's main database, with the rows its
// tree is built from.
class MacroFormTest : public EditorTest {
protected:
    void TearDown() override {
        if (m_runtime)
            m_runtime->createMacroForm = {};
        editor.reset();
        m_runtime.reset();
        m_net.reset();
    }

    // The editor on a runtime whose messages reach the PC node on `port`,
    // releasing at 40 ms, the station's timers running. `marksSteps`: the
    // runtime marks the running steps in this editor's window.
    MacroRuntime* editOnNode(const QString& port, bool marksSteps) {
        ts->config().comport = port;
        m_net = std::make_unique<NetLink>(ts.station());
        m_net->Comm1().setPortName(port);
        if (!m_net->Comm1().open(QIODevice::ReadWrite)) {
            ADD_FAILURE() << m_net->Comm1().errorString().toStdString();
            return nullptr;
        }
        emit ts->config().releaserateChanged(40);
        m_runtime = std::make_unique<MacroRuntime>(ts.station(), *m_net);
        runtime = m_runtime.get();
        editor = std::make_unique<MacroEditor>(ts.station(), runtime);
        if (marksSteps)
            runtime->createMacroForm = [this]() -> MacroFormTrees* { return editor->macroForm(); };
        ts->timers().start();
        return runtime;
    }

    MacroForm* form() {
        if (!editor)
            editor = std::make_unique<MacroEditor>(ts.station(), runtime);
        return editor->macroForm();
    }
    // The window shown, so that its nodes have places to press on.
    MacroForm* shownForm() {
        MacroForm* f = form();
        f->show();
        waitUntil([f] { return f->isVisible(); });
        return f;
    }
    QTreeWidget* tree() { return form()->macroTree(); }

    qint64 addFolder(const QString& name, qint64 parent = 0, const QVariant& comment = QVariant()) {
        return insert(QStringLiteral("INSERT INTO MacroFolders (MacroFolder, Parent_ID, Description) "
                                     "VALUES (?, ?, ?)"),
                      {name, parent, comment});
    }
    qint64 addMacro(const QString& name, qint64 folder = 0, const QVariant& sort = QVariant(),
                    const QVariant& comment = QVariant()) {
        return insert(QStringLiteral("INSERT INTO Macros (Macro, MacroFolder_ID, SortOrder, Description) "
                                     "VALUES (?, ?, ?, ?)"),
                      {name, folder, sort, comment});
    }

    QTreeWidgetItem* node(const QString& text) {
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->text(0) == text)
                return *it;
        return nullptr;
    }
    static QStringList children(const QTreeWidgetItem* parent) {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }
    QTreeWidgetItem* root() { return tree()->topLevelItem(0); }

    // A mouse press and release on a node (nullptr: on empty space below the nodes).
    void mouse(QEvent::Type type, QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* viewport = tree()->viewport();
        QPoint at(5, viewport->height() - 2);
        if (item) {
            tree()->scrollToItem(item);
            at = tree()->visualItemRect(item).center();
        }
        QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    void click(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, item, button);
        mouse(QEvent::MouseButtonRelease, item, button);
    }
    QAction* action(const QString& name) { return form()->findChild<QAction*>(name); }
    QComboBox* combo(const QString& name) { return form()->findChild<QComboBox*>(name); }
    static QStringList texts(const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // The in-place editor of the tree while a name is being edited.
    QLineEdit* nameEditor() {
        for (QLineEdit* e : tree()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Renames the selected node as the user would: the rename command, then
    // the new text typed into the editor that opens and Enter.
    bool typeName(const QString& text) {
        form()->EditThisNodeTimer_Timer();
        QLineEdit* e = nameEditor();
        if (!e)
            return false;
        e->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(e, &enter);
        return waitUntil([&] { return nameEditor() == nullptr; }, 2000);
    }
    QColor colour(QTreeWidgetItem* n) { return n->background(0).color(); }
    bool painted(QTreeWidgetItem* n) { return n->background(0).style() != Qt::NoBrush; }

    MacroRuntime* runtime = nullptr;
    std::unique_ptr<MacroEditor> editor;

private:
    std::unique_ptr<NetLink> m_net;
    std::unique_ptr<MacroRuntime> m_runtime;
};
