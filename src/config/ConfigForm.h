#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <memory>

class AreaSweep;
class Configuration;
class ConfigCommsPage;
class ConfigEnergyPage;
class ConfigFormSettings;
class ConfigLightLevelsPage;
class ConfigLoggingPage;
class ConfigMacroComponentsPage;
class ConfigMenuItemsPage;
class ConfigNamesPage;
class ConfigOtherOptionsPage;
struct ConfigPageContext;
class ConfigPasswordsPage;
class ConfigPlanviewPage;
class ConfigSmsPage;
class ConfigStartupPage;
class ConfigSunPage;
class MailSettingsPage;
class Station;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;

// "Configuration Settings": the administrator's window over the live
// settings. Every control edits ConfigFormSettings at once, so readers
// elsewhere see each change; OK stores the settings and restarts the
// station, Cancel puts the stored settings back in effect.
class ConfigForm : public QDialog {
    Q_OBJECT
public:
    ConfigForm(Configuration& configuration, QWidget* parent = nullptr);
    ~ConfigForm() override;

    // Fills the live settings and the controls from the tables and the
    // per-user settings, with the effects of setting each control; closes
    // the password gate.
    void Form_Load();
    bool ConfigLoaded() const;
    bool gateOpen() const;

    void PWDokButton_Click();
    void PWDCancelbutton_Click() { CancelButton_Click(); }
    // Stores everything in one transaction and restarts the station; false
    // when a check or the save failed (the dialog stays open).
    bool OkButton_Click();
    void CancelButton_Click();

    // Escape: the same as Cancel, once the operator agrees to lose what was changed.
    void reject() override;

    ConfigCommsPage* commsPage() const { return m_comms; }
    ConfigNamesPage* namesPage() const { return m_names; }
    ConfigOtherOptionsPage* otherOptionsPage() const { return m_other; }
    AreaSweep& areaSweep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildGate();
    void buildPages();
    void closeGate();
    void openGate();
    bool save(QString* failure);
    bool writeConfig(QString* failure);
    // The entries of the pages, to tell whether anything was changed since the load.
    QHash<const QWidget*, QString> enteredState() const;
    bool changedSinceLoad() const;

    Configuration& m_configuration;
    Station& m_station;
    ConfigFormSettings& m_settings;
    std::unique_ptr<ConfigPageContext> m_context;
    QHash<const QWidget*, QString> m_loadedState;

    QStackedWidget* m_stack = nullptr;
    QFrame* m_PWDFrame = nullptr;
    QLineEdit* m_PasswordTextbox = nullptr;
    QTabWidget* m_ConfigSSTab = nullptr;
    QPushButton* m_OkButton = nullptr;
    QPushButton* m_CancelButton = nullptr;

    ConfigMenuItemsPage* m_menuItems = nullptr;
    ConfigMacroComponentsPage* m_components = nullptr;
    ConfigSunPage* m_sun = nullptr;
    ConfigPasswordsPage* m_passwords = nullptr;
    ConfigLoggingPage* m_logging = nullptr;
    ConfigOtherOptionsPage* m_other = nullptr;
    ConfigEnergyPage* m_energy = nullptr;
    ConfigLightLevelsPage* m_levels = nullptr;
    ConfigCommsPage* m_comms = nullptr;
    ConfigPlanviewPage* m_planview = nullptr;
    ConfigStartupPage* m_startup = nullptr;
    ConfigNamesPage* m_names = nullptr;
    ConfigSmsPage* m_sms = nullptr;
    MailSettingsPage* m_mailPage = nullptr;
    // From the save's first write until its restart box is answered.
    bool m_saving = false;
};
