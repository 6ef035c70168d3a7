#include "links/AddressBookDialog.h"

#include "core/ui/ColumnFit.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// What the list shows of an entry without hovering over it.
constexpr int kEntryChars = 60;

} // namespace

QString MailContact::recipientText() const {
    if (name.isEmpty() || name == address)
        return address;
    return name + QStringLiteral(" <") + address + QLatin1Char('>');
}

AddressBookDialog::AddressBookDialog(const QList<MailContact>& contacts, const QString& source,
                                     QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_contacts(contacts) {
    setObjectName(QStringLiteral("AddressBookDialog"));
    setWindowTitle(QStringLiteral("Address Book"));
    m_list->setObjectName(QStringLiteral("AddressList"));
    for (const MailContact& c : m_contacts)
        m_list->addItem(c.recipientText());
    // An ordinary entry shows whole; a longer one shows on hover.
    columnfit::widenToEntries(m_list, kEntryChars);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    if (m_contacts.isEmpty()) {
        auto* where =
            new QLabel(QStringLiteral("The address book is empty. Its names come from the file %1 (setting "
                                      "MailAddressBook), one \"Name <address>\" a line.")
                           .arg(QDir::toNativeSeparators(source)),
                       this);
        where->setObjectName(QStringLiteral("AddressBookSource"));
        where->setTextFormat(Qt::PlainText);
        where->setWordWrap(true);
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(where);
    }
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(this, &QDialog::accepted, this, [this] {
        const QString c = chosen();
        if (!c.isEmpty())
            emit recipientChosen(c);
    });
}

QString AddressBookDialog::chosen() const {
    const int row = m_list->currentRow();
    return row >= 0 && row < m_contacts.size() ? m_contacts.at(row).recipientText() : QString();
}
