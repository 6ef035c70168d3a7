#pragma once

#include <QDialog>
#include <QStringList>

class AreaSweep;
class AreasAllowed;
class Configuration;
class ConfigFormSettings;
class MailSettingsPage;
class Station;
class QListWidgetItem;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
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
    bool ConfigLoaded() const { return m_configLoaded; }
    bool gateOpen() const;

    void PWDokButton_Click();
    void PWDCancelbutton_Click() { CancelButton_Click(); }
    // Stores everything in one transaction and restarts the station; false
    // when a check or the save failed (the dialog stays open).
    bool OkButton_Click();
    void CancelButton_Click();

    // Escape: the same as Cancel, once the operator agrees to lose what was changed.
    void reject() override;

    // Comms page. Choosing a method sets the groups' states; choosing the
    // server closes the live serial port.
    void ComOption_Click();
    void TCPOption_Click();
    // The link's USB framing and redirector echo follow the boxes at once.
    void USBCheck_Click();
    void UseComPortRedirectorCheck_Click();
    // Informs (once) when the text is not a dotted IPv4 address with parts
    // 1-254, 0-254, 0-254, 1-254; true when it is one.
    bool CheckValidIPQuad(const QString& ip);
    static bool isValidIPQuad(const QString& ip);
    void servernametextbox_LostFocus();
    void SecondaryServerNameTextbox_LostFocus();
    // Keeps the release rate within 50 to 300 ms and applies it at once.
    void ReleaserateTextBox_LostFocus();

    // Areas allowed onto the network.
    void SelectAllbutton_Click();
    void UnselectAllButton_Click();
    void TestButton_Click();
    void StopTestButton_Click();
    AreaSweep& areaSweep() { return *m_sweep; }

    // Name import from the DCache files.
    void ImportDCacheButton_Click();
    void ClearDatabaseFirstOption_Click();
    void OverwriteEntriesOption_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildPages();
    QWidget* buildGate();
    void bindControls();
    void showStoredSettings();
    void openGate();
    void ProjectNameTextBox_Change(const QString& text);
    void updatePosition();
    void enableMonitorLogControls(bool on);
    void enableSensorLogControls(bool on);
    void buildNamesPage();
    bool save(QString* failure);
    bool writeConfig(QString* failure);
    bool writeComms(QString* failure);
    void LoadCommsSettings();
    void fillComPortCombo();
    // The port setting the comms page stands at: a listed port's number or
    // path, or what was typed.
    QString chosenComPort() const;
    // The entries of the pages, to tell whether anything was changed since the load.
    QStringList enteredState() const;
    void setGroupStates(bool serial);
    void setMenuMarks(bool serverMode);
    // The server steps of the comms save, before OK's transaction: false when
    // they end the save (the table is then not written).
    bool SaveCommsSettings();
    void AreasAllowedListbox_ItemCheck(QListWidgetItem* item);
    void setAllAreas(bool allowed);
    void addMonitor(const QString& origin, const QString& comments);

    Configuration& m_configuration;
    Station& m_station;
    ConfigFormSettings& m_settings;
    QStringList m_loadedState;
    bool m_configLoaded = false;

    QStackedWidget* m_stack = nullptr;
    QFrame* m_PWDFrame = nullptr;
    QLineEdit* m_PasswordTextbox = nullptr;
    QTabWidget* m_ConfigSSTab = nullptr;
    QPushButton* m_OkButton = nullptr;
    QPushButton* m_CancelButton = nullptr;

    QLineEdit* m_NewPWDTextbox = nullptr;
    QLineEdit* m_ConfirmPWDTextbox = nullptr;

    QCheckBox* m_EnableMonitorLogCheck = nullptr;
    QLineEdit* m_MaxMonitorLogTextBox = nullptr;
    QLabel* m_monitorloglabel1 = nullptr;
    QPushButton* m_ResetMonitorLogButton = nullptr;
    QLineEdit* m_LoadFromMonitorLogTextbox = nullptr;
    QCheckBox* m_EnableSensorLogCheck = nullptr;
    QLineEdit* m_MaxSensorLogTextBox = nullptr;
    QLabel* m_sensorloglabel1 = nullptr;
    QPushButton* m_ResetSensorLogButton = nullptr;

    QLineEdit* m_LatTextbox = nullptr;
    QComboBox* m_NorthSouthCombo = nullptr;
    QLineEdit* m_LongTextbox = nullptr;
    QComboBox* m_EastWestCombo = nullptr;
    QLineEdit* m_TimeZoneTextBox = nullptr;
    QLabel* m_DayLightNameLabel = nullptr;

    QLineEdit* m_ProjectNameTextBox = nullptr;
    QRadioButton* m_versionOptions[5] = {};
    QListWidget* m_AreasAllowedListbox = nullptr;

    QPushButton* m_TestButton = nullptr;
    QPushButton* m_StopTestButton = nullptr;
    AreaSweep* m_sweep = nullptr;
    // The rights database kept open while Select All or Unselect All runs.
    AreasAllowed* m_allAreas = nullptr;

    QCheckBox* m_ImportAreaNamesCheckBox = nullptr;
    QCheckBox* m_ImportPresetNamesCheckBox = nullptr;
    QCheckBox* m_ImportChannelNamesCheckBox = nullptr;
    QRadioButton* m_ClearDatabaseFirstOption = nullptr;
    QRadioButton* m_OverwriteEntriesOption = nullptr;
    QRadioButton* m_AppendEntriesOption = nullptr;

    QRadioButton* m_ComOption = nullptr;
    QRadioButton* m_TCPOption = nullptr;
    QRadioButton* m_DNG100BTOption = nullptr;
    QComboBox* m_ComPortCombo = nullptr;
    QComboBox* m_com1baudcombo = nullptr;
    QComboBox* m_com1databitscombo = nullptr;
    QComboBox* m_com1paritycombo = nullptr;
    QComboBox* m_com1stopbitscombo = nullptr;
    QCheckBox* m_USBCheck = nullptr;
    QLineEdit* m_USBDelayTextBox = nullptr;
    QCheckBox* m_UseComPortRedirectorCheck = nullptr;
    QLineEdit* m_ReleaserateTextBox = nullptr;
    QLineEdit* m_servernametextbox = nullptr;
    QLineEdit* m_SecondaryServerNameTextbox = nullptr;
    QComboBox* m_LocalIPCombo = nullptr;
    QLineEdit* m_DNG100IPTextBox = nullptr;
    QLineEdit* m_DNG100PortTextBox = nullptr;

    QCheckBox* m_DDECheck = nullptr;
    QCheckBox* m_WatchDogCheck = nullptr;
    QCheckBox* m_EnableSMSCheckbox = nullptr;
    QCheckBox* m_PlanviewEditCheck = nullptr;
    MailSettingsPage* m_mailPage = nullptr;
};
