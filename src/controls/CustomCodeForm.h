#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class Station;
class NetLink;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Text work of the custom-code window, apart from its widgets. `codeText` is
// the code box as it shows: pairs with one blank between them, unfilled
// positions blank.
namespace customcode {

// "$1C,$01,..." of the eight pairs, at most 31 characters.
QString QuorlString(const QString& codeText);
// The first seven pairs (leading hex digits; none reads as 0) with their
// checksum as eight normalised pairs; empty when fewer than 20 characters
// are given (trailing blanks not counted).
QString withChecksum(const QString& codeText);
// True when every non-blank character is a hex digit.
bool onlyHexDigits(const QString& codeText);
// The bytes a test sends: the digits without blanks, two at a time.
QByteArray testBytes(const QString& codeText);
// The bytes a save stores: each pair that reads as hex, in order.
QByteArray savedBytes(const QString& codeText);

} // namespace customcode

// "Custom Codes and Capture": named 8-byte messages typed as hex pairs or
// captured from the network, with their checksum, a test send, and their
// rows in CustomCodes.
class CustomCodeForm : public QWidget {
    Q_OBJECT
public:
    static const QString kMask;

    CustomCodeForm(Station& station, NetLink& net, QWidget* parent = nullptr);

    void Form_Load();
    void CustomCombo_Click();
    void CustomCombo_LostFocus();
    void calcchecksum_Click();
    void TestButton_Click();
    void SaveButton_Click();
    void NewButton_Click();
    void Deletebutton_Click();
    void exitbutton_Click();

    // A message heard on the network, as 16 hex digits: it replaces the code
    // while ListenCheck is ticked.
    void captureHeard(const QString& compactHex);

    // The code box as it shows, trailing blanks removed.
    QString codeText() const;
    // True while a stored code picked from the list is the one shown.
    bool storedCodePicked() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetCodeBox();
    void CustomCodeTextBox_Change();
    bool hexCheck();

    Station& m_station;
    NetLink& m_net;
    QComboBox* m_combo = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_quorl = nullptr;
    QCheckBox* m_listen = nullptr;
    bool m_picked = false;
};
