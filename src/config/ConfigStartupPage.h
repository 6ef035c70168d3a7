#pragma once

#include <QWidget>

struct ConfigPageContext;
class QCheckBox;

// "Startup/Shutdown": whether the station may be shut down, and whether it
// runs under the systemd watchdog (a per-user setting, in effect after a restart).
class ConfigStartupPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigStartupPage(ConfigPageContext& context, QWidget* parent = nullptr);

    void showStored();
    void loadWatchDog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ConfigPageContext& m_context;
    QCheckBox* m_WatchDogCheck = nullptr;
};
