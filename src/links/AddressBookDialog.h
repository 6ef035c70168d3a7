#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QListWidget;

// One contact of the address book: a line "Name <address>".
struct MailContact {
    QString name;
    QString address;
    // The text a recipient box receives: "Name <address>", or the address alone.
    QString recipientText() const;
};

// What came of reading the address book.
struct AddressBookReading {
    enum class Outcome {
        Read,       // read, whole or (with `cut`) as far as the bound
        Missing,    // no such file
        NotAFile,   // a folder, a pipe or a device
        Unreadable, // `why` says why
    };
    Outcome outcome = Outcome::Read;
    QList<MailContact> contacts;
    // Bytes read of it.
    qint64 bytes = 0;
    // The book holds more than the `bound` bytes read of it.
    bool cut = false;
    qint64 bound = 0;
    QString why;
};

// "Pick a recipient": the contacts of the address book in a list; OK (or a
// double-click) hands the chosen one to the caller, Cancel hands nothing. The
// dialog opens at once and says it is reading the book until it has been
// read. A book that gives no names says why (empty, not found, not a file,
// unreadable and why, too large) and which file its names come from, so the
// operator knows what to mend; one read only in part says so too.
class AddressBookDialog : public QDialog {
    Q_OBJECT
public:
    // `source`: the file the contacts come from.
    explicit AddressBookDialog(const QString& source, QWidget* parent = nullptr);

    QString source() const { return m_source; }
    // What reading the source gave.
    void showReading(const AddressBookReading& reading);
    // The chosen contact's recipient text; empty when none is chosen.
    QString chosen() const;

signals:
    void recipientChosen(const QString& recipient);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_source;
    QLabel* m_note;
    QListWidget* m_list;
    QList<MailContact> m_contacts;
    bool m_keepingMiddle = false;
};
