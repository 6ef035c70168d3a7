#pragma once

#include <QTimer>
#include <QWidget>

class Clock;
class Monitor;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

// The system message monitor window: a grid over the monitor's entries. It is
// created hidden on first use and keeps collecting while hidden; its own close
// box and "Exit" only hide it.
class MonitorListViewForm : public QWidget {
    Q_OBJECT
public:
    MonitorListViewForm(Monitor& monitor, const Clock& clock, QWidget* parent = nullptr);

    QTableView* grid() const { return m_grid; }
    // Timer1: the clock in the caption.
    void Timer1_Timer();
    // A click on a heading, or on the first entry row: sort by that column,
    // descending the first time, then in turn.
    void sortByColumn(int column);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followNewRows();
    void fitColumnsToWidth(int gridWidth);
    void showBufferLength();

    Monitor& m_monitor;
    const Clock& m_clock;
    QTableView* m_grid;
    QCheckBox* m_freezecheck;
    QCheckBox* m_showAllMacroActivityCheck;
    QPushButton* m_clearbutton;
    QPushButton* m_exitbutton;
    QLabel* m_numberofMsgsLabel;
    QLabel* m_bufferlabel;
    QTimer m_timer1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_sorted = false;
};
