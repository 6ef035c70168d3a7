#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QTabWidget;

// The tabs of a tab widget laid out in as many rows as the width needs (or
// in one column beside the pages), in place of its single row that scrolls:
// every page is in sight at once. The
// tab widget keeps its pages, its current index and its tab states (shown,
// enabled, text); call sync() after changing them while the rows are shown.
class TabRows : public QWidget {
    Q_OBJECT
public:
    explicit TabRows(QTabWidget* tabs, QWidget* parent = nullptr, Qt::Orientation flow = Qt::Horizontal);

    void sync();

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Places the shown buttons in rows no wider than `width`; returns the height.
    int arrange(int width, bool move) const;
    int widestTab() const;

    // Cleared when the tab widget goes (a QPointer would cast it while its
    // widget part is being destroyed).
    QTabWidget* m_tabs;
    Qt::Orientation m_flow;
    // The rows' height at the width last laid out; the layout is told when it changes.
    int m_height = 0;
    QButtonGroup* m_group;
    QList<QAbstractButton*> m_buttons;
};
