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

// "Pick a recipient": the contacts of the address book in a list; OK (or a
// double-click) hands the chosen one to the caller, Cancel hands nothing. The
// dialog opens at once and says it is reading the book until its contacts
// are given; an empty book says which file its names come from, so the
// operator knows where to put them.
class AddressBookDialog : public QDialog {
    Q_OBJECT
public:
    // `source`: the file the contacts come from.
    explicit AddressBookDialog(const QString& source, QWidget* parent = nullptr);

    QString source() const { return m_source; }
    // The contacts read from the source.
    void showContacts(const QList<MailContact>& contacts);
    // The chosen contact's recipient text; empty when none is chosen.
    QString chosen() const;

signals:
    void recipientChosen(const QString& recipient);

private:
    QString m_source;
    QLabel* m_note;
    QListWidget* m_list;
    QList<MailContact> m_contacts;
};
