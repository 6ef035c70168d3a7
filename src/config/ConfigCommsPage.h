#pragma once

#include <QWidget>

struct CommsEntries;
struct ConfigPageContext;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// "Comms": how the station reaches the network, by a serial port or
// through the Lumaroth servers. Every control is a live setting.
class ConfigCommsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigCommsPage(ConfigPageContext& context, QWidget* parent = nullptr);

    // The methods can not be chosen while the page loads.
    void beginLoad();
    void showStored();
    void load();
    void LoadCommsSettings();
    // Shows the first missing entry that OK needs; false when there is one.
    bool checkEntries();
    // The server steps of the comms save, before OK's transaction: false when
    // they end the save (the table is then not written).
    bool SaveCommsSettings();
    // What the Comms row gets; a USB delay below 1 ms is first mended to 25.
    CommsEntries entries();
    QString releaseRate() const;

    // Choosing a method sets the groups' states; choosing the server closes
    // the live serial port.
    void ComOption_Click();
    void TCPOption_Click();
    // The link's USB framing and redirector echo follow the boxes at once.
    void USBCheck_Click();
    void UseComPortRedirectorCheck_Click();
    // Informs (once) when the text is not a dotted IPv4 address with parts
    // 1-254, 0-254, 0-254, 1-254; true when it is one.
    bool CheckValidIPQuad(const QString& ip);
    void servernametextbox_LostFocus();
    void SecondaryServerNameTextbox_LostFocus();
    // Keeps the release rate within 50 to 300 ms and applies it at once.
    void ReleaserateTextBox_LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillComPortCombo();
    // The port setting the page stands at: a listed port's number or path, or
    // what was typed.
    QString chosenComPort() const;
    void setGroupStates(bool serial);
    void setMenuMarks(bool serverMode);

    ConfigPageContext& m_context;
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
};
