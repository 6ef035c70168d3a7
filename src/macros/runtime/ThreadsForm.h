#pragma once

#include <QWidget>
#include <array>

class MacroRuntime;
class QLabel;
class QPushButton;

// "Macros Running": one row per engine slot with the name of the macro
// started there, an "X" that asks that run to stop, "Cancel All", and how
// many runs wait in the cue. The rows show what the run-time writes; the
// window never reads the slots itself.
class ThreadsForm : public QWidget {
    Q_OBJECT
public:
    explicit ThreadsForm(MacroRuntime& runtime, QWidget* parent = nullptr);
    ~ThreadsForm() override;

    QLabel* ThreadLabel(int n) const;
    QPushButton* CancelThreadButton(int n) const;
    QPushButton* CancelAllButton() const { return m_cancelAll; }
    // "Runs waiting: N", the runs waiting in the cue.
    QLabel* runsWaitingLabel() const { return m_runsWaiting; }

protected:
    // The window's own close control only hides it; a close by code goes ahead.
    void closeEvent(QCloseEvent* event) override;

private:
    MacroRuntime& m_runtime;
    std::array<QLabel*, 31> m_labels{};
    std::array<QPushButton*, 31> m_buttons{};
    QPushButton* m_cancelAll;
    QLabel* m_runsWaiting;
};
