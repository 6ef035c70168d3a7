/*
 * Edits named hex messages and their rows in CustomCodes, and can send one as a test or take one
 * over from the network. The functions in customcode turn the code box's text into bytes or other
 * text without touching a widget; the form's slots feed them and pass the results to the database,
 * the link or the boxes. m_picked together with the combo's index decides whether a save updates a
 * stored row or inserts a new one. A save that passes the hex check, and a delete that gets as far
 * as its DELETE, end in Form_Load, which rereads the list and empties the name and code.
 */
#include "controls/CustomCodeForm.h"

#include "core/DisplayTexts.h"
#include "core/MacroReferences.h"
#include "core/Packet.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/NetLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace customcode {

namespace {

// Returns -1 for anything but an ASCII hex digit, so callers can tell a bad character from the
// digit 0.
int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The value of the leading hex digits of `text`; 0 when it has none.
int leadingHex(const QString& text) {
    // Stops at the first other character: "1G" reads as 1, "G1" and " 4" as 0.
    int value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

// Leading blanks stay, because a character's position tells which pair it belongs to.
QString rightTrimmed(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

// Whole-pair reading: true with the byte when every character is a hex digit.
bool pairByte(const QString& pair, quint8* out) {
    // A single digit is a whole value, "4" giving 0x04; more than two would not fit a byte. `out`
    // is written only on success.
    if (pair.isEmpty() || pair.size() > 2)
        return false;
    int value = 0;
    for (QChar c : pair) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + d;
    }
    *out = quint8(value);
    return true;
}

} // namespace

// Pair k starts at character 3 * k, two digits and a blank apart. Eight full pairs make 1 + 8 * 4
// = 33 characters, and the cut to 31 drops the last ",$". Text that ends early gives empty places,
// since mid() past the end is empty.
QString QuorlString(const QString& codeText) {
    QString out = QStringLiteral("$");
    for (int k = 0; k < 8; ++k)
        out += codeText.mid(3 * k, 2) + QStringLiteral(",$");
    return out.left(31);
}

QString withChecksum(const QString& codeText) {
    // Seven pairs with six blanks between them are 7 * 2 + 6 = 20 characters. Only the length is
    // tested, so an unfilled pair further in passes and reads as 0.
    if (rightTrimmed(codeText).size() < 20)
        return QString();
    QByteArray bytes;
    // An eighth pair in the text is not read; the checksum of the first seven takes its place.
    for (int k = 0; k < 7; ++k)
        bytes.append(char(leadingHex(codeText.mid(3 * k, 2)) & 0xFF));
    bytes.append(char(packet::checksumOf(bytes)));
    return packet::RS232HexText(bytes).trimmed();
}

// Empty text passes too, so a caller that needs digits has to test for that itself.
bool onlyHexDigits(const QString& codeText) {
    for (QChar c : codeText) {
        if (c != QLatin1Char(' ') && hexDigit(c) < 0)
            return false;
    }
    return true;
}

QByteArray testBytes(const QString& codeText) {
    QString digits = codeText;
    // The blanks go before the pairing, so a half-filled pair draws in the next digit: "1  23"
    // becomes "123" and gives 12 03. savedBytes reads the same text by position and gives 01 23.
    digits.remove(QLatin1Char(' '));
    QByteArray bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        quint8 b = 0;
        if (pairByte(digits.mid(i, 2), &b))
            bytes.append(char(b));
    }
    return bytes;
}

QByteArray savedBytes(const QString& codeText) {
    const qsizetype length = codeText.trimmed().size();
    QByteArray bytes;
    // Steps over two digits and their blank, so a pair is read at its own place. An unfilled pair
    // is left out rather than stored as 0, which makes the result shorter than eight bytes.
    for (qsizetype i = 0; i < length; i += 3) {
        quint8 b = 0;
        if (pairByte(rightTrimmed(codeText.mid(i, 2)), &b))
            bytes.append(char(b));
    }
    return bytes;
}

} // namespace customcode

// ">" turns letters to upper case, and "n" takes a letter or digit but may stay blank. Letters
// beyond F therefore get into the box, which is why hexCheck is needed.
const QString CustomCodeForm::kMask = QStringLiteral(">nn nn nn nn nn nn nn nn");

namespace {

const QString kHexOnly = QStringLiteral("you can only use 0-9 and A-F for Hex notation");
const QString kDuplicate = QStringLiteral("This code is already saved in the Database");

} // namespace

CustomCodeForm::CustomCodeForm(Station& station, NetLink& net, QWidget* parent)
    : QWidget(parent), m_station(station), m_net(net) {
    setObjectName(QStringLiteral("CustomCodeForm"));
    setWindowTitle(QStringLiteral("Custom Codes and Capture"));

    auto* grid = new QGridLayout(this);
    auto* label2 = new QLabel(QStringLiteral("Custom Name"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("CustomCombo"));
    m_combo->setEditable(true);
    // Otherwise Return could add a typed name to the list with no row behind it.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // The default completer would finish a typed name into a stored one.
    m_combo->setCompleter(nullptr);
    // Keys and focus changes go to the inner line edit, not to the combo box, so the filter sits
    // there.
    m_combo->lineEdit()->installEventFilter(this);
    // `activated` comes from the user's choice alone; the setCurrentIndex calls in Form_Load and
    // NewButton_Click do not set m_picked.
    connect(m_combo, &QComboBox::activated, this, [this] {
        m_picked = true;
        CustomCombo_Click();
    });
    // Typing a name leaves the picked code.
    connect(m_combo->lineEdit(), &QLineEdit::textEdited, this, [this] { m_picked = false; });

    auto* label1 = new QLabel(QStringLiteral("Enter Custom Code"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("CustomCodeTextBox"));
    m_code->setInputMask(kMask);
    m_code->installEventFilter(this);
    // textChanged also fires for text set by the program, so a picked, computed or captured code
    // refreshes the Quorl string as typing does.
    connect(m_code, &QLineEdit::textChanged, this, &CustomCodeForm::CustomCodeTextBox_Change);

    auto* label3 = new QLabel(QStringLiteral("Quorl String"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    m_quorl = new QLineEdit(this);
    m_quorl->setObjectName(QStringLiteral("QuorlTextBox"));
    m_quorl->setReadOnly(true);

    m_listen = new QCheckBox(QStringLiteral("Listen to Network"), this);
    m_listen->setObjectName(QStringLiteral("ListenCheck"));

    grid->addWidget(label2, 0, 0);
    grid->addWidget(m_combo, 0, 1);
    grid->addWidget(label1, 1, 0);
    grid->addWidget(m_code, 1, 1);
    grid->addWidget(label3, 2, 0);
    grid->addWidget(m_quorl, 2, 1);
    grid->addWidget(m_listen, 3, 1);

    auto* buttons = new QHBoxLayout;
    const auto addButton = [this, buttons](const char* name, const char* caption,
                                           void (CustomCodeForm::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    addButton("calcchecksum", "calc dynalite check sum", &CustomCodeForm::calcchecksum_Click);
    addButton("TestButton", "test", &CustomCodeForm::TestButton_Click);
    addButton("NewButton", "New", &CustomCodeForm::NewButton_Click);
    addButton("Deletebutton", "Delete", &CustomCodeForm::Deletebutton_Click);
    addButton("SaveButton", "Ok", &CustomCodeForm::SaveButton_Click);
    addButton("exitbutton", "Cancel", &CustomCodeForm::exitbutton_Click);
    grid->addLayout(buttons, 4, 0, 1, 2);

    // Runs last because it fills and clears the combo and code boxes made above.
    Form_Load();
}

QString CustomCodeForm::codeText() const {
    // displayText keeps unfilled positions as blanks, where text() drops them and would shift the
    // later pairs. The mask makes it 23 characters long, hence the trimming: with one pair typed
    // the result is "1C".
    QString text = m_code->displayText();
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

bool CustomCodeForm::storedCodePicked() const {
    // The combo keeps its index when the name is typed over, so the index alone would still count
    // the old row as picked.
    return m_picked && m_combo->currentIndex() >= 0;
}

void CustomCodeForm::resetCodeBox() {
    // Clearing with the mask off and then restoring it leaves a box of eight unfilled pairs.
    m_code->setInputMask(QString());
    m_code->clear();
    m_code->setInputMask(kMask);
}

// Everything is emptied before the query, so a failed read leaves an empty form, not old entries.
void CustomCodeForm::Form_Load() {
    m_combo->clear();
    m_combo->setEditText(QString());
    m_picked = false;
    resetCodeBox();
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT CustomCodeName, CustomCode_ID FROM CustomCodes ORDER BY CustomCodeName"))) {
        showMessage(this,
                    QStringLiteral("The custom codes could not be read: ") + db::sqlErrorText(q.lastError()),
                    QMessageBox::Critical);
        return;
    }
    while (q.next())
        m_combo->addItem(q.value(0).toString(), q.value(1));
    // The first item added to an empty combo becomes the current one; this undoes that, so the
    // form opens with no name chosen.
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(QString());
}

void CustomCodeForm::CustomCombo_Click() {
    if (m_combo->currentIndex() < 0)
        return;
    // A picked code stops the capture, or the next message would replace it.
    m_listen->setChecked(false);
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // Of several rows with one name the lowest CustomCode_ID is shown. SaveButton_Click picks its
    // row by the same rule; change both together, or a save would write to another row than the
    // one shown.
    q.prepare(QStringLiteral(
        "SELECT CustomCode FROM CustomCodes WHERE CustomCodeName = :name ORDER BY CustomCode_ID LIMIT 1"));
    q.bindValue(QStringLiteral(":name"), m_combo->currentText());
    if (!q.exec()) {
        showMessage(this,
                    QStringLiteral("The custom code could not be read: ") + db::sqlErrorText(q.lastError()),
                    QMessageBox::Critical);
        return;
    }
    if (q.next()) {
        m_code->setText(q.value(0).toString());
        m_code->setFocus();
    }
}

void CustomCodeForm::CustomCombo_LostFocus() {
    // setEditText does not emit textEdited, so cleaning the name leaves m_picked as it was.
    const QString cleaned = StripToNameCharacters(m_combo->currentText());
    if (cleaned != m_combo->currentText())
        m_combo->setEditText(cleaned);
}

void CustomCodeForm::CustomCodeTextBox_Change() {
    m_quorl->setText(customcode::QuorlString(m_code->displayText()));
}

void CustomCodeForm::calcchecksum_Click() {
    const QString normalised = customcode::withChecksum(codeText());
    if (normalised.isEmpty()) {
        showMessage(this,
                    QStringLiteral("Hex message should be entered in the form:  1C 01 68 07 00 00 42") +
                        QStringLiteral("\n\n") +
                        QStringLiteral("there needs to be 7 bytes given to work out a dynalite checksum"),
                    QMessageBox::Information);
        return;
    }
    // The computed text replaces the whole box, so an eighth pair typed before gives way to the
    // checksum.
    resetCodeBox();
    m_code->setText(normalised);
}

// Shows the message itself, so callers just return on false.
bool CustomCodeForm::hexCheck() {
    if (customcode::onlyHexDigits(codeText()))
        return true;
    showMessage(this, kHexOnly, QMessageBox::Critical);
    return false;
}

void CustomCodeForm::TestButton_Click() {
    QString digits = codeText();
    digits.remove(QLatin1Char(' '));
    // An empty box ends here without a message; hexCheck would let it through.
    if (digits.isEmpty())
        return;
    if (!hexCheck())
        return;
    // Three digits are enough to pass the test below: "1C 0" becomes the two bytes 1C and 00.
    const QByteArray bytes = customcode::testBytes(codeText());
    // The link reads an area message's first two bytes: one byte is no message.
    if (bytes.size() < 2) {
        showMessage(this, QStringLiteral("A test message needs at least 2 bytes"), QMessageBox::Information);
        return;
    }
    m_net.sendRS232(bytes);
}

void CustomCodeForm::SaveButton_Click() {
    if (!hexCheck())
        return;
    const QString name = m_combo->currentText();
    // The text and the bytes come from one reading of the box, so the two columns describe the
    // same code.
    const QString code = codeText();
    const QByteArray rs232 = customcode::savedBytes(code);
    QSqlQuery q(m_station.MainDb());
    // A duplicate value gets its own plain message; other failures show the database's text.
    const auto reportSaveFailure = [this](const QSqlQuery& failed) {
        showMessage(this,
                    db::sqlErrorNumber(failed.lastError()) == db::kDuplicateValue
                        ? kDuplicate
                        : QStringLiteral("The custom code could not be saved: ") +
                              db::sqlErrorText(failed.lastError()),
                    QMessageBox::Information);
    };
    // Typing in the name box clears m_picked, so a changed name takes the INSERT branch: it stores
    // a further code and leaves the picked row under its old name.
    if (storedCodePicked()) {
        // The inner SELECT narrows the update to one row, as several may share the name.
        q.prepare(QStringLiteral("UPDATE CustomCodes SET CustomCodeName = :name, CustomCode = :code, "
                                 "CustomCodeRS232 = :rs232 WHERE CustomCode_ID = (SELECT CustomCode_ID FROM "
                                 "CustomCodes WHERE CustomCodeName = :name ORDER BY CustomCode_ID LIMIT 1)"));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":code"), code);
        q.bindValue(QStringLiteral(":rs232"), rs232);
        if (!q.exec()) {
            reportSaveFailure(q);
        } else if (q.numRowsAffected() == 0) {
            // Another station may have deleted it meanwhile.
            showMessage(this,
                        QStringLiteral("The custom code ") + name +
                            QStringLiteral(" was not found in the Database; nothing was saved"),
                        QMessageBox::Information);
        }
    } else if (name.isEmpty()) {
        showMessage(this, QStringLiteral("you must give the Custom Code a name to save."),
                    QMessageBox::Information);
    } else {
        q.prepare(QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode, CustomCodeRS232) "
                                 "VALUES (:name, :code, :rs232)"));
        q.bindValue(QStringLiteral(":name"), name);
        q.bindValue(QStringLiteral(":code"), code);
        q.bindValue(QStringLiteral(":rs232"), rs232);
        if (!q.exec())
            reportSaveFailure(q);
    }
    // Ends the statement before Form_Load queries the same database.
    q.finish();
    // Runs after a failed save as well, so the name and code are emptied either way.
    Form_Load();
}

void CustomCodeForm::NewButton_Click() {
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(QString());
    // With no code picked, the next save inserts a row.
    m_picked = false;
    resetCodeBox();
}

void CustomCodeForm::Deletebutton_Click() {
    const QString name = m_combo->currentText();
    const QSqlDatabase db = m_station.MainDb();
    QSqlQuery find(db);
    find.setForwardOnly(true);
    // No LIMIT here: the DELETE below goes by name and takes every row that bears it, so each of
    // their ids has to be checked against the macros first.
    find.prepare(QStringLiteral("SELECT CustomCode_ID FROM CustomCodes WHERE CustomCodeName = :name"));
    find.bindValue(QStringLiteral(":name"), name);
    if (!find.exec()) {
        showMessage(this,
                    QStringLiteral("The custom code could not be deleted: ") +
                        db::sqlErrorText(find.lastError()),
                    QMessageBox::Critical);
        return;
    }
    // A code a macro step sends stays: its step would send nothing.
    while (find.next()) {
        QString error;
        const QString macro = macrorefs::firstMacroUsing(db, macrorefs::Referred::CustomCode,
                                                         find.value(0).toLongLong(), &error);
        // Tested before the macro name, because a failed lookup must not pass for "no macro uses
        // it".
        if (!error.isEmpty()) {
            showMessage(this, QStringLiteral("The custom code could not be deleted: ") + error,
                        QMessageBox::Critical);
            return;
        }
        if (!macro.isEmpty()) {
            showMessage(this,
                        QStringLiteral("The custom code ") + name + QStringLiteral(" is used by the macro ") +
                            macro + QStringLiteral(" and can not be deleted"),
                        QMessageBox::Warning);
            return;
        }
    }
    // Closes the read before the same table is changed.
    find.finish();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM CustomCodes WHERE CustomCodeName = :name"));
    q.bindValue(QStringLiteral(":name"), name);
    // A name without rows is no error: nothing is deleted, and the form is emptied as after a real
    // delete.
    if (!q.exec())
        showMessage(
            this, QStringLiteral("The custom code could not be deleted: ") + db::sqlErrorText(q.lastError()),
            QMessageBox::Critical);
    q.finish();
    m_combo->clear();
    resetCodeBox();
    Form_Load();
}

void CustomCodeForm::exitbutton_Click() {
    close();
}

void CustomCodeForm::captureHeard(const QString& compactHex) {
    // The mask puts in the blanks between pairs, so "1C01..." shows as "1C 01 ...". m_picked is
    // not touched: if a code is still picked, a save writes the heard message into its row.
    if (m_listen->isChecked())
        m_code->setText(compactHex);
}

bool CustomCodeForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_combo->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Return moves on to the code box and is swallowed, so the combo box does not act on
            // it as well.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_code->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Cleans the name as focus leaves; the event itself still goes on to the line edit.
            CustomCombo_LostFocus();
        }
    } else if (watched == m_code && event->type() == QEvent::FocusIn) {
        // After the focus change has settled, the caret starts at the first pair.
        QTimer::singleShot(0, m_code, [this] { m_code->setCursorPosition(0); });
    }
    return QWidget::eventFilter(watched, event);
}
