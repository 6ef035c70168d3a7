#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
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

signals:
    // Every node of the tree is to get its normal colour again.
    void clearMarks();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QTreeWidget> m_tree;
    QLineEdit* m_text;
    bool m_ownMessage = false;
};
