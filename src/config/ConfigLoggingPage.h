#pragma once

#include <QWidget>

struct ConfigEntries;
struct ConfigPageContext;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Database Logging": the monitor and sensor logs, their sizes, their
// resets and how much of the monitor log a start shows again.
class ConfigLoggingPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigLoggingPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();
    // The page's part of the stored Config row.
    void collect(ConfigEntries& entries) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enableMonitorLogControls(bool on);
    void enableSensorLogControls(bool on);

    ConfigPageContext& m_context;
    QCheckBox* m_EnableMonitorLogCheck = nullptr;
    QLineEdit* m_MaxMonitorLogTextBox = nullptr;
    QLabel* m_monitorloglabel1 = nullptr;
    QPushButton* m_ResetMonitorLogButton = nullptr;
    QLineEdit* m_LoadFromMonitorLogTextbox = nullptr;
    QCheckBox* m_EnableSensorLogCheck = nullptr;
    QLineEdit* m_MaxSensorLogTextBox = nullptr;
    QLabel* m_sensorloglabel1 = nullptr;
    QPushButton* m_ResetSensorLogButton = nullptr;
};
