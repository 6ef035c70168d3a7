#include "links/AddressBookDialog.h"

#include "core/LiteralText.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/WindowPlacement.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QVBoxLayout>

QString MailContact::recipientText() const {
    if (name.isEmpty() || name == address)
        return address;
    return name + QStringLiteral(" <") + address + QLatin1Char('>');
}

AddressBookDialog::AddressBookDialog(const QString& source, QWidget* parent)
    : QDialog(parent), m_source(source), m_note(new QLabel(this)), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("AddressBookDialog"));
    setWindowTitle(QStringLiteral("Address Book"));
    m_list->setObjectName(QStringLiteral("AddressList"));
    // Entries show whole as far as the screen has room; one longer ends in
    // "…" at the list's edge, never behind a sideways scroll bar, and shows
    // whole on hover.
    columnfit::shareWidth(m_list);
    m_note->setObjectName(QStringLiteral("AddressBookSource"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->setText(QStringLiteral("Reading the address book from the file %1 ...")
                        .arg(literal::shownPath(QDir::toNativeSeparators(m_source))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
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

namespace {

// Why a reading gave no names, or only some: empty when it gave all there are.
QString trouble(const AddressBookReading& r) {
    using Outcome = AddressBookReading::Outcome;
    const QString mb = QString::number(double(r.bound) / (1024 * 1024));
    switch (r.outcome) {
    case Outcome::Missing:
        return QStringLiteral("The address book was not found.");
    case Outcome::NotAFile:
        return QStringLiteral("The address book is not read: it is not a plain file, but a folder, a pipe or "
                              "a device.");
    case Outcome::Unreadable:
        return QStringLiteral("The address book could not be read: %1.").arg(r.why);
    case Outcome::Read:
        break;
    }
    if (r.cut && r.contacts.isEmpty())
        return QStringLiteral("The address book is larger than %1 MB, and its first %1 MB hold no names.")
            .arg(mb);
    if (r.cut)
        return QStringLiteral("The address book is larger than %1 MB: only the names in its first %1 MB are "
                              "shown.")
            .arg(mb);
    if (r.contacts.isEmpty() && r.bytes == 0)
        return QStringLiteral("The address book is empty.");
    if (r.contacts.isEmpty())
        return QStringLiteral("The address book holds no names.");
    return QString();
}

} // namespace

void AddressBookDialog::showReading(const AddressBookReading& reading) {
    m_contacts = reading.contacts;
    m_list->clear();
    for (const MailContact& c : m_contacts)
        m_list->addItem(c.recipientText());
    const QString why = trouble(reading);
    if (why.isEmpty()) {
        m_note->hide();
    } else {
        // The file's name comes from a setting: text, and cut to a bound.
        m_note->setText(why +
                        QStringLiteral(" Its names come from the file %1 (setting MailAddressBook), one "
                                       "\"Name <address>\" a line.")
                            .arg(literal::shownPath(QDir::toNativeSeparators(m_source))));
        m_note->show();
    }
    // The contacts come once the window is shown: it grows to hold them now,
    // not at a later turn of the event loop, so it is never seen smaller than
    // what it holds.
    if (layout())
        layout()->activate();
}

void AddressBookDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred frame over frame, as the station's windows open: a dialog's own
    // centring guesses the frames and lands a title bar's height off.
    if (!event->spontaneous() && parentWidget())
        WindowPlacement::centreOver(*this, *parentWidget()->window());
}

void AddressBookDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Its names come once it has opened, and its list widens for them: it
    // grows about its middle, so that it stays over the window that opened
    // it (or where the operator has put it since). A size the operator gives
    // it by hand is his own.
    if (event->spontaneous() || !isVisible() || m_keepingMiddle || !event->oldSize().isValid())
        return;
    const QSize grown = event->size() - event->oldSize();
    if (grown.isNull())
        return;
    const QScopedValueRollback keeping(m_keepingMiddle, true);
    WindowPlacement::place(*this, geometry().translated(-grown.width() / 2, -grown.height() / 2));
}

QString AddressBookDialog::chosen() const {
    const int row = m_list->currentRow();
    return row >= 0 && row < m_contacts.size() ? m_contacts.at(row).recipientText() : QString();
}
