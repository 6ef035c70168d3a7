#include "links/AddressBookDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

QString MailContact::recipientText() const {
    if (name.isEmpty() || name == address)
        return address;
    return name + QStringLiteral(" <") + address + QLatin1Char('>');
}

AddressBookDialog::AddressBookDialog(const QList<MailContact>& contacts, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_contacts(contacts) {
    setObjectName(QStringLiteral("AddressBookDialog"));
    setWindowTitle(QStringLiteral("Address Book"));
    m_list->setObjectName(QStringLiteral("AddressList"));
    for (const MailContact& c : m_contacts)
        m_list->addItem(c.recipientText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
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
