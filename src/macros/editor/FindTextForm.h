#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTimer;
class QTreeWidget;

// The small find window of the macro editor: a typed text, Enter marks every
// node of the macro tree whose text holds it (letter case ignored) and
// scrolls to them; Esc, the close box or another window becoming active
// closes it.
class FindTextForm : public QWidget {
    Q_OBJECT
public:
    FindTextForm(QTreeWidget* tree, QWidget* owner);
    ~FindTextForm() override;

    // Enter in Text1: the number of nodes marked.
    int search();
    // The close box (and Esc): clears the marks and closes.
    void XLabel_Click();

    // How long after its "not found" box the window keeps the keyboard
    // against activations the operator did not ask for.
    static constexpr int kSettleMs = 1500;
    // Whether it is keeping the keyboard now.
    bool settling() const { return m_settling; }

signals:
    // Every node of the tree is to get its normal colour again.
    void clearMarks();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startSettling();
    void stopSettling();
    void takeKeyboardBack();
    // While settling: what the operator does elsewhere in the program.
    bool settlingFilter(QObject* watched, QEvent* event);

    QPointer<QTreeWidget> m_tree;
    QLineEdit* m_text;
    QTimer* m_settleTimer;
    QPointer<QObject> m_watch;
    // The "not found" box is up.
    bool m_ownMessage = false;
    // From the close of that box until the operator acts (a key or a press
    // in this window, a press in another) or kSettleMs pass.
    bool m_settling = false;
};
