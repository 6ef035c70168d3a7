/*
 * Shows and edits how the station is connected, by serial port or through a TCP/IP server.
 * LoadCommsSettings() reads the stored Comms row into the widgets, whose signals copy most later
 * edits straight into the shared settings. checkEntries() and entries() validate and hand out what
 * is shown, while SaveCommsSettings() passes the server names to the link and, in server mode,
 * binds the sockets and announces this machine. beginLoad() has to run before load(), because it
 * rebuilds the local address list whose text load() then sets.
 */
#include "config/ConfigCommsPage.h"

#include "config/ComPortChoices.h"
#include "config/ConfigPageContext.h"
#include "config/ConfigRecord.h"
#include "config/Configuration.h"
#include "config/ServerSockets.h"
#include "core/ConfigFormSettings.h"
#include "core/LiteralText.h"
#include "core/LocalNetwork.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/ComPortNumbering.h"
#include "netlink/NetLink.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSerialPort>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <cmath>

using namespace configpage;

namespace {

// The last entry of each list doubles as the fallback of selectText(): a stored value that is not
// listed shows as 110 baud, 4 data bits, space parity or 2 stop bits.
const char* const kBauds[] = {"115200", "57600", "38400", "19200", "9600",
                              "4800",   "2400",  "1200",  "300",   "110"};
const char* const kDataBits[] = {"8", "7", "6", "5", "4"};
const char* const kParities[] = {"even", "odd", "none", "mark", "space"};
const char* const kStopBits[] = {"1", "1.5", "2"};

// Clearing first keeps a second load from doubling the entries. The connected handlers run
// meanwhile, so the settings pass through interim values until selectText() picks the stored one.
template <size_t N> void fillList(QComboBox* combo, const char* const (&entries)[N]) {
    combo->clear();
    for (const char* e : entries)
        combo->addItem(QString::fromLatin1(e));
}

// The entry whose text is `text`; the last one when none is.
void selectText(QComboBox* combo, const QString& text) {
    const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // For an empty list count() - 1 is -1, which selects nothing.
    combo->setCurrentIndex(found >= 0 ? found : combo->count() - 1);
}

void paint(QWidget* w, bool grey) {
    QPalette palette = w->palette();
    // The normal colour comes from the application's palette, since the widget's own may already
    // be the grey one.
    palette.setColor(QPalette::Base,
                     grey ? QColor(0xE0, 0xE0, 0xE0) : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(palette);
}

} // namespace

// Builds all widgets first and connects their signals last, so nothing set up here is written into
// the settings.
ConfigCommsPage::ConfigCommsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    // The three options share one parent, so choosing one clears the others.
    m_ComOption = named(new QRadioButton(QStringLiteral("Serial Communications (Serial Port or USB)"), this),
                        "ComOption");
    m_TCPOption = named(new QRadioButton(QStringLiteral("use TCP/IP comms (using Lumaroth Server)"), this),
                        "TCPOption");
    m_DNG100BTOption =
        named(new QRadioButton(QStringLiteral("use TCP/IP comms (using DNG100BT)"), this), "DNG100BTOption");
    m_DNG100BTOption->setEnabled(false);

    auto* com1frame = named(new QGroupBox(this), "com1frame");
    auto* serial = new QGridLayout(com1frame);
    m_ComPortCombo = named(new QComboBox(com1frame), "ComPortCombo");
    // A device the list does not know (a redirector's pseudo-terminal, say)
    // can be typed in as its path.
    m_ComPortCombo->setEditable(true);
    // Pressing Enter would otherwise add the typed text as an entry without a setting, and
    // chosenComPort() would return an empty string for it.
    m_ComPortCombo->setInsertPolicy(QComboBox::NoInsert);
    // Together with the policy below this sizes the box for 16 characters instead of its longest
    // entry, so a long device description does not widen the page.
    m_ComPortCombo->setMinimumContentsLength(16);
    m_ComPortCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_ComPortCombo->setToolTip(
        QStringLiteral("Port N is /dev/ttyS(N-1); a port marked x ") + unusablePortText() +
        QStringLiteral(". Any other serial device can be chosen or typed as its path."));
    m_com1baudcombo = named(new QComboBox(com1frame), "com1baudcombo");
    m_com1databitscombo = named(new QComboBox(com1frame), "com1databitscombo");
    m_com1paritycombo = named(new QComboBox(com1frame), "com1paritycombo");
    m_com1stopbitscombo = named(new QComboBox(com1frame), "com1stopbitscombo");
    m_USBCheck = named(new QCheckBox(QStringLiteral("Use USB delay"), com1frame), "USBCheck");
    m_USBDelayTextBox = named(new QLineEdit(com1frame), "USBDelayTextBox");
    m_UseComPortRedirectorCheck =
        named(new QCheckBox(QStringLiteral("Using a COM Port Redirector (e.g. Lantronix)"), com1frame),
              "UseComPortRedirectorCheck");
    m_ReleaserateTextBox = named(new QLineEdit(com1frame), "ReleaserateTextBox");
    m_ReleaserateTextBox->setToolTip(
        QStringLiteral("Determines the speed/interval that messages are released onto the network"));
    // The filter delivers the loss of focus to eventFilter(), which then checks the entry; the two
    // server fields do the same.
    m_ReleaserateTextBox->installEventFilter(this);
    // The line settings two to a row: the dialog keeps to the height of the
    // smallest screens with every font.
    serial->addWidget(new QLabel(QStringLiteral("Com Port"), com1frame), 0, 0);
    serial->addWidget(m_ComPortCombo, 0, 1, 1, 3);
    const std::pair<const char*, QComboBox*> lists[] = {{"Baud", m_com1baudcombo},
                                                        {"Data bits", m_com1databitscombo},
                                                        {"Parity", m_com1paritycombo},
                                                        {"Stop Bits", m_com1stopbitscombo}};
    int at = 0;
    for (const auto& [label, combo] : lists) {
        // Entries 0 and 1 land in row 1, entries 2 and 3 in row 2. Labels take columns 0 and 2
        // with the list to their right, so "Stop Bits" (3) has its label at row 2, column 2 and
        // its list in column 3.
        const int row = 1 + at / 2;
        const int column = 2 * (at % 2);
        serial->addWidget(new QLabel(QString::fromLatin1(label), com1frame), row, column);
        serial->addWidget(combo, row, column + 1);
        ++at;
    }
    int row = 3;
    serial->addWidget(m_USBCheck, row, 0);
    serial->addWidget(m_USBDelayTextBox, row, 1);
    serial->addWidget(new QLabel(QStringLiteral("msec (1-100  suggested 25)"), com1frame), row++, 2, 1, 2);
    serial->addWidget(m_UseComPortRedirectorCheck, row++, 0, 1, 4);
    serial->addWidget(new QLabel(QStringLiteral("Message Release Rate"), com1frame), row, 0);
    serial->addWidget(m_ReleaserateTextBox, row, 1);
    serial->addWidget(new QLabel(QStringLiteral("msec (50-300  suggested 100)"), com1frame), row++, 2, 1, 2);

    auto* tcpFrame = named(new QGroupBox(this), "TCPIPFrame");
    auto* server = new QGridLayout(tcpFrame);
    m_servernametextbox = named(new QLineEdit(tcpFrame), "servernametextbox");
    m_SecondaryServerNameTextbox = named(new QLineEdit(tcpFrame), "SecondaryServerNameTextbox");
    m_LocalIPCombo = named(new QComboBox(tcpFrame), "LocalIPCombo");
    m_LocalIPCombo->setEditable(true);
    m_servernametextbox->installEventFilter(this);
    m_SecondaryServerNameTextbox->installEventFilter(this);
    server->addWidget(new QLabel(QStringLiteral("Primary Server IP Address"), tcpFrame), 0, 0);
    server->addWidget(m_servernametextbox, 0, 1);
    server->addWidget(new QLabel(QStringLiteral("Secondary Server IP Address"), tcpFrame), 1, 0);
    server->addWidget(m_SecondaryServerNameTextbox, 1, 1);
    server->addWidget(new QLabel(QStringLiteral("(optional)"), tcpFrame), 1, 2);
    server->addWidget(new QLabel(QStringLiteral("Local IP Address (this machine)"), tcpFrame), 2, 0);
    server->addWidget(m_LocalIPCombo, 2, 1);

    auto* frame6 = named(new QGroupBox(this), "Frame6");
    auto* gateway = new QGridLayout(frame6);
    m_DNG100IPTextBox = named(new QLineEdit(frame6), "DNG100IPTextBox");
    m_DNG100PortTextBox = named(new QLineEdit(frame6), "DNG100PortTextBox");
    m_DNG100IPTextBox->setEnabled(false);
    m_DNG100PortTextBox->setEnabled(false);
    gateway->addWidget(new QLabel(QStringLiteral("DNG100BT  IP Address"), frame6), 0, 0);
    gateway->addWidget(m_DNG100IPTextBox, 0, 1);
    auto* note = new QLabel(
        QStringLiteral("You can use an IP address ending in .255 to broadcast.  e.g. 192.168.0.255"), frame6);
    note->setWordWrap(true);
    gateway->addWidget(note, 1, 0, 1, 2);
    gateway->addWidget(new QLabel(QStringLiteral("DNG100BT  Port Number"), frame6), 2, 0);
    gateway->addWidget(m_DNG100PortTextBox, 2, 1);

    layout->addWidget(m_ComOption);
    layout->addWidget(com1frame);
    layout->addWidget(m_TCPOption);
    layout->addWidget(tcpFrame);
    layout->addWidget(m_DNG100BTOption);
    layout->addWidget(frame6);
    layout->addStretch();

    // The lambdas below hold this reference, so the context's settings must outlive the page's
    // widgets.
    ConfigFormSettings& settings = m_context.settings;
    // toggled() also reports the option being switched off; acting on that would run the handler
    // of the method just left.
    connect(m_ComOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ComOption_Click();
    });
    connect(m_TCPOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            TCPOption_Click();
    });
    connect(m_USBCheck, &QCheckBox::toggled, this, &ConfigCommsPage::USBCheck_Click);
    connect(m_UseComPortRedirectorCheck, &QCheckBox::toggled, this,
            &ConfigCommsPage::UseComPortRedirectorCheck_Click);
    // Goes through chosenComPort() because the visible text may carry the mark: choosing "3 x" has
    // to store "3".
    connect(m_ComPortCombo, &QComboBox::currentTextChanged, this,
            [this] { m_context.settings.comport = chosenComPort(); });
    const std::pair<QComboBox*, QString ConfigFormSettings::*> fields[] = {
        {m_com1baudcombo, &ConfigFormSettings::baud1},
        {m_com1databitscombo, &ConfigFormSettings::databits1},
        {m_com1paritycombo, &ConfigFormSettings::parity1},
        {m_com1stopbitscombo, &ConfigFormSettings::stopbits1}};
    for (const auto& [combo, field] : fields) {
        // The member pointer is copied into the lambda, as the loop variable is gone by the time
        // the signal comes.
        connect(combo, &QComboBox::currentTextChanged, this,
                [&settings, field = field](const QString& text) { settings.*field = text; });
    }
    connect(m_servernametextbox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.hostname = t; });
    connect(m_SecondaryServerNameTextbox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.secondaryhostname = t; });
    // Rounded to whole milliseconds; nearbyint() in its default mode takes a half to the even
    // neighbour, so 24.5 becomes 24.
    connect(m_USBDelayTextBox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.usbdelay = int(std::nearbyint(leadingNumber(t))); });
}

void ConfigCommsPage::fillComPortCombo() {
    // Clearing and refilling would otherwise fire currentTextChanged and overwrite the stored port
    // with passing values. The caller therefore has to write settings.comport itself afterwards.
    QSignalBlocker blocker(m_ComPortCombo);
    m_ComPortCombo->clear();
    NetLink* net = m_context.configuration.netLink();
    // Only an open port counts as live. Its path is handed on so that the listing does not try to
    // open a port the station is using.
    const QString live = net && net->Comm1().isOpen() ? deviceOf(net->Comm1()) : QString();
    for (const ComPortChoice& c : comPortChoices(m_context.configuration.comPortPrefix(), live)) {
        m_ComPortCombo->addItem(c.text, c.setting);
        m_ComPortCombo->setItemData(m_ComPortCombo->count() - 1, literal::tip(c.toolTip), Qt::ToolTipRole);
    }
}

QString ConfigCommsPage::chosenComPort() const {
    // A listed entry stands for its port; anything typed is taken as a device
    // path (or a port number) as it stands.
    const QString typed = m_ComPortCombo->currentText().trimmed();
    // The index can still point at an earlier choice after the operator has typed something else,
    // so it counts only while its text matches the field. With "3 x" current and a device path
    // typed over it, the path is returned.
    const int index = m_ComPortCombo->currentIndex();
    if (index >= 0 && m_ComPortCombo->itemText(index).trimmed() == typed)
        return m_ComPortCombo->itemData(index).toString();
    // The typed text may equal another entry than the current one, which then supplies its
    // setting. Typing "3" while the list shows "3 x" finds nothing, yet returning "3" as typed
    // gives the same setting.
    const int listed = m_ComPortCombo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (listed >= 0)
        return m_ComPortCombo->itemData(listed).toString();
    return typed;
}

// Enables and whitens the fields of the chosen method and greys out the other's. The delay box
// goes by the method alone here; during a load USBCheck_Click() runs afterwards and sets it by its
// check box.
void ConfigCommsPage::setGroupStates(bool serial) {
    for (QWidget* w :
         {static_cast<QWidget*>(m_ComPortCombo), static_cast<QWidget*>(m_com1baudcombo),
          static_cast<QWidget*>(m_com1databitscombo), static_cast<QWidget*>(m_com1paritycombo),
          static_cast<QWidget*>(m_com1stopbitscombo), static_cast<QWidget*>(m_ReleaserateTextBox),
          static_cast<QWidget*>(m_USBDelayTextBox)}) {
        paint(w, !serial);
        w->setEnabled(serial);
    }
    m_USBCheck->setEnabled(serial);
    for (QWidget* w :
         {static_cast<QWidget*>(m_servernametextbox), static_cast<QWidget*>(m_SecondaryServerNameTextbox),
          static_cast<QWidget*>(m_LocalIPCombo)}) {
        paint(w, serial);
        w->setEnabled(!serial);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(m_DNG100IPTextBox), static_cast<QWidget*>(m_DNG100PortTextBox)}) {
        // These two stay grey and disabled whichever method is chosen.
        paint(w, true);
        w->setEnabled(false);
    }
}

void ConfigCommsPage::ComOption_Click() {
    setGroupStates(true);
    m_context.settings.useTCP = false;
}

void ConfigCommsPage::TCPOption_Click() {
    // Called from the signal, both options already stand like this and setChecked() emits nothing,
    // so the handler does not call itself again.
    m_ComOption->setChecked(false);
    m_TCPOption->setChecked(true);
    setGroupStates(false);
    m_context.settings.useTCP = true;
    // The operator's choice frees the port at once; a load leaves the live
    // port as it found it.
    if (m_context.loaded) {
        if (NetLink* net = m_context.configuration.netLink())
            net->Comm1().close();
    }
}

// Serves both as the slot and as a direct call from the load, so it reads the box instead of
// taking the new state as an argument.
void ConfigCommsPage::USBCheck_Click() {
    const bool on = m_USBCheck->checkState() == Qt::Checked;
    m_USBDelayTextBox->setEnabled(on);
    m_context.settings.USB = on;
}

void ConfigCommsPage::UseComPortRedirectorCheck_Click() {
    m_context.settings.UseComPortRedirector = m_UseComPortRedirectorCheck->checkState() == Qt::Checked;
}

// Finds the menu entries by object name in the main window; an absent window or entry is passed
// over. At most one of the marks is set, and the DNG100BT one is always cleared.
void ConfigCommsPage::setMenuMarks(bool serverMode) {
    QWidget* window = m_context.configuration.mainWindow();
    if (!window)
        return;
    const std::pair<const char*, bool> marks[] = {
        {"Comport", !serverMode}, {"tcp", serverMode}, {"DNG100BT", false}};
    for (const auto& [name, on] : marks) {
        if (auto* item = window->findChild<QAction*>(QString::fromLatin1(name)))
            item->setChecked(on);
    }
}

// The lists have to be filled before anything is selected in them. The method is applied next and
// the USB box after it, since both set the state of the delay box.
void ConfigCommsPage::LoadCommsSettings() {
    fillList(m_com1baudcombo, kBauds);
    fillList(m_com1databitscombo, kDataBits);
    fillList(m_com1paritycombo, kParities);
    fillList(m_com1stopbitscombo, kStopBits);
    fillComPortCombo();

    // Keyed by lower-case column name, so the lookups below work however the table spells its
    // columns. With no row, or after a failed read, it stays empty and each field reads as empty
    // text.
    QHash<QString, QVariant> row;
    {
        // The inner block ends the query here, so it does not stay open on the database during the
        // rest of the load.
        QSqlQuery q(m_context.station.MainDb());
        if (!q.exec(QStringLiteral("SELECT * FROM Comms ORDER BY rowid LIMIT 1"))) {
            m_context.addMonitor(QStringLiteral("ERROR ***"),
                                 QStringLiteral("The comms settings could not be read: ") +
                                     db::sqlErrorText(q.lastError()));
        } else if (q.next()) {
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i).toLower(), r.value(i));
        }
    }
    // Any number other than zero counts as set, so 1 and -1 both mean yes.
    auto yes = [&](const char* field) {
        return leadingNumber(row.value(QString::fromLatin1(field)).toString()) != 0;
    };
    auto text = [&](const char* field) { return row.value(QString::fromLatin1(field)).toString(); };

    const bool serverMode = yes("usetcp");
    if (serverMode) {
        // setChecked() emits nothing when the option already stands as stored, for instance on a
        // second load, so the handler is also called directly. If the signal did come, it runs
        // twice with the same result. The two check boxes below are handled the same way.
        m_TCPOption->setChecked(true);
        TCPOption_Click();
    } else {
        m_ComOption->setChecked(true);
        ComOption_Click();
    }
    setMenuMarks(serverMode);

    // A number selects its entry (0 none); a path selects, or adds, its own.
    const QString comport = text("comport").trimmed();
    bool isNumber = false;
    const int number = int(std::nearbyint(comport.toDouble(&isNumber)));
    if (comport.isEmpty() || isNumber) {
        // The numbered ports fill the start of the list, so port 3 is entry 2. Zero, an empty
        // value or a number past the last port selects nothing.
        m_ComPortCombo->setCurrentIndex(
            isNumber && number >= 1 && number <= ComPortNumbering::kNumberedPorts ? number - 1 : -1);
    } else {
        int at = -1;
        // The search starts after the numbered ports and compares devices, not text, so a stored
        // link finds the entry of the device it leads to.
        for (int i = ComPortNumbering::kNumberedPorts; i < m_ComPortCombo->count() && at < 0; ++i) {
            if (sameDevice(m_ComPortCombo->itemData(i).toString(), comport))
                at = i;
        }
        // A device that is not listed, perhaps unplugged just now, gets an entry of its own;
        // without it the stored path would be lost from the page and from the next save.
        if (at < 0) {
            m_ComPortCombo->addItem(comport, comport);
            at = m_ComPortCombo->count() - 1;
        }
        m_ComPortCombo->setCurrentIndex(at);
    }
    // No selection must also mean no text, because chosenComPort() takes whatever stands in the
    // field for a typed path.
    if (m_ComPortCombo->currentIndex() < 0)
        m_ComPortCombo->setEditText(QString());
    // Written directly, since the signal may not have come: refilling with signals blocked already
    // makes the first entry current, and selecting port 1 then changes nothing.
    m_context.settings.comport = chosenComPort();

    const QString primary = text("hostname");
    const QString secondary = text("secondaryhostname"); // Null reads as empty
    // The link gets the names at once; the text fields set further down only copy them into the
    // settings.
    if (NetLink* net = m_context.configuration.netLink()) {
        net->commsSetup().PrimaryServerName = primary;
        net->commsSetup().SecondaryServerName = secondary;
    }

    // After the method: the delay box follows USB in server mode too.
    m_USBCheck->setChecked(yes("usb"));
    USBCheck_Click();

    const QVariant delay = row.value(QStringLiteral("usbdelay"));
    // A null delay leaves the box empty, which then gives no new timer interval.
    m_USBDelayTextBox->setText(delay.isNull() ? QString() : numberText(leadingNumber(delay.toString())));
    const int gap = int(std::nearbyint(leadingNumber(m_USBDelayTextBox->text())));
    // No gap at all would frame every byte on its own: the last one stays.
    if (gap > 0)
        m_context.station.timers().USBDelayTimer.setInterval(gap);

    m_UseComPortRedirectorCheck->setChecked(yes("usecomportredirector"));
    UseComPortRedirectorCheck_Click();

    selectText(m_com1baudcombo, text("baud1"));
    selectText(m_com1databitscombo, text("databits1"));
    selectText(m_com1paritycombo, text("parity1"));
    selectText(m_com1stopbitscombo, text("stopbits1"));

    // The local address comes from the user settings, not from the Comms row. When none is stored,
    // the machine's first address is shown and given to the link, but it is not stored until a
    // save in server mode.
    const QString local = m_context.station.userSettings().text(QStringLiteral("LRTCPIPLocalIP"));
    m_LocalIPCombo->setCurrentText(local);
    if (local.isEmpty()) {
        const QString machine = m_context.configuration.serverSockets().localAddress(0);
        if (!machine.isEmpty()) {
            m_LocalIPCombo->setCurrentText(machine);
            if (NetLink* net = m_context.configuration.netLink())
                net->server().TCPIPLocalIP = machine;
        }
    }

    m_servernametextbox->setText(primary);
    m_SecondaryServerNameTextbox->setText(secondary);
}

bool ConfigCommsPage::CheckValidIPQuad(const QString& ip) {
    if (isValidIPQuad(ip))
        return true;
    // This only warns; the entry is left as typed and the focus is not brought back.
    showMessage(this, QStringLiteral("You have entered an invalid IP number"), QMessageBox::Information);
    return false;
}

void ConfigCommsPage::servernametextbox_LostFocus() {
    // An empty field passes without a message. The secondary server is optional, and a missing
    // primary one is caught by checkEntries() in server mode.
    if (!m_servernametextbox->text().isEmpty())
        CheckValidIPQuad(m_servernametextbox->text());
}

void ConfigCommsPage::SecondaryServerNameTextbox_LostFocus() {
    if (!m_SecondaryServerNameTextbox->text().isEmpty())
        CheckValidIPQuad(m_SecondaryServerNameTextbox->text());
}

void ConfigCommsPage::ReleaserateTextBox_LostFocus() {
    // Checked on leaving the field and not at every keystroke: the "1" typed on the way to "100"
    // would otherwise be taken as a rate of its own and brought within the bounds.
    const QString kept = releaseRateWithinBounds(m_ReleaserateTextBox->text());
    if (kept != m_ReleaserateTextBox->text())
        m_ReleaserateTextBox->setText(kept);
    m_context.settings.setEditedReleaserate(m_ReleaserateTextBox->text());
}

// Hands the server names to the link in either mode, and in serial mode is then done. In server
// mode it binds a socket for each named server, sends the announcement and starts the wait for the
// answer. It returns false only when TCP/IP is missing or a host is not found; an unavailable
// local address is replaced and the save goes on.
bool ConfigCommsPage::SaveCommsSettings() {
    if (NetLink* net = m_context.configuration.netLink()) {
        net->commsSetup().PrimaryServerName = m_servernametextbox->text();
        net->commsSetup().SecondaryServerName = m_SecondaryServerNameTextbox->text();
    }
    if (!m_TCPOption->isChecked())
        return true;

    UserSettings& user = m_context.station.userSettings();
    ServerSockets& sockets = m_context.configuration.serverSockets();
    const QString local = m_LocalIPCombo->currentText();
    const QString primary = m_servernametextbox->text();
    const QString secondary = m_SecondaryServerNameTextbox->text();
    // The ports of the server link, so the announcement reaches the server it polls.
    const quint16 remotePort[2] = {quint16(user.number(QStringLiteral("PrimaryServerPort"), 1000)),
                                   quint16(user.number(QStringLiteral("SecondaryServerPort"), 1002))};
    // Index 0 is the primary server and 1 the secondary, in all the arrays here. The two local
    // ports should differ, as both sockets are bound on the same address.
    const quint16 localPort[2] = {quint16(user.number(QStringLiteral("PrimaryLocalPort"), 1001)),
                                  quint16(user.number(QStringLiteral("SecondaryLocalPort"), 1003))};
    StationTimers& timers = m_context.station.timers();
    QTimer* answerWait[2] = {&timers.WaitForOKfromServerTimer, &timers.WaitForOKfromSecondaryServerTimer};

    // Every step is tried; a failing one only leaves its error number behind.
    int lastError = 0;
    // Keeps the latest error; a later success does not clear it, so a failure at the primary
    // server is still known after the secondary went well.
    auto note = [&](int error) {
        if (error != 0)
            lastError = error;
    };
    // Built anew for each send, so it carries the address as it is after the bind. The values run
    // straight into their end marks: a host named pc1 gives "HOSTNAME:pc1ENDHOSTNAME".
    auto poll = [&] {
        return (QStringLiteral("POLL:  HOSTNAME:") + sockets.localHostName() +
                QStringLiteral("ENDHOSTNAME  HOSTIP:") + sockets.localAddress(0) +
                QStringLiteral("ENDHOSTIP"))
            .toLatin1();
    };
    // Writes the user settings and the loaded copy together, so that both name the same address.
    auto storeLocal = [&](const QString& address) {
        user.setText(QStringLiteral("LRTCPIPLocalIP"), address);
        m_context.settings.LRTCPIPLocalIP = address;
    };

    // The address is stored before it is tried; the fallback below overwrites it when this machine
    // does not have it.
    storeLocal(local);
    const QString servers[2] = {primary, secondary};
    for (int i = 0; i < 2; ++i) {
        if (servers[i].isEmpty())
            continue;
        note(sockets.bind(i, local, localPort[i]));
        if (lastError == ServerSockets::kAddressNotAvailable) {
            // Cleared so that only the outcome of the second bind counts, which names no
            // particular address.
            lastError = 0;
            note(sockets.bind(i, QString(), localPort[i]));
            // Only the primary server replaces the stored address and tells the operator, so the
            // message shows once. The secondary goes through the same fallback silently, as local
            // still holds the typed address.
            if (i == 0) {
                const QString own = sockets.localAddress(0);
                storeLocal(own);
                showMessage(
                    this,
                    QStringLiteral("In the Comms Settings the Local IP for this machine is set to  ") +
                        local +
                        QStringLiteral("  but this address is not available from this machine\r\n\r\n") +
                        own + QStringLiteral(" is going to be used instead..."),
                    QMessageBox::Critical);
            }
        }
        note(sockets.send(i, servers[i], remotePort[i], poll()));
        // A wait already under way is left alone; starting it again would put off its end with
        // each save.
        if (!answerWait[i]->isActive())
            answerWait[i]->start();
    }

    // Reached when the address error came up again after the fallback, from the second bind or
    // from a send. The primary socket is then bound to the machine's first address, and the error
    // of that bind, if any, is still seen by the host check below.
    if (lastError == ServerSockets::kAddressNotAvailable) {
        showMessage(this,
                    QStringLiteral("Cannot assign requested address of ") + local +
                        QStringLiteral(" as a local IP"),
                    QMessageBox::Critical);
        note(sockets.bind(0, sockets.localAddress(0), localPort[0]));
    } else if (lastError == ServerSockets::kNoTcpIp) {
        showMessage(
            this,
            QStringLiteral("this computer does not appear to be supporting TCP/IP, you must install TCP/IP "
                           "correctly fot this to work or use the serial port instead"),
            QMessageBox::Critical);
        // Marks the serial port in the menu, which is what the message tells the operator to use.
        setMenuMarks(false);
        return false;
    }
    if (lastError == ServerSockets::kHostNotFound) {
        showMessage(
            this,
            QStringLiteral("That computer name can not be found. Make sure that it is available on the "
                           "network or check you spelled it correctly and try again"),
            QMessageBox::Critical);
        return false;
    }
    // Other error numbers do not stop the save, since the settings themselves may be right while a
    // server is out of reach.
    return true;
}

// The method options stay disabled until load() has finished, so the operator can not switch
// methods on a half-filled page.
void ConfigCommsPage::beginLoad() {
    m_ComOption->setEnabled(false);
    m_TCPOption->setEnabled(false);
    m_DNG100BTOption->setEnabled(false);

    // Filling the list makes its first entry the current text, which is why LoadCommsSettings()
    // has to set the local address after this.
    m_LocalIPCombo->clear();
    m_LocalIPCombo->addItem(QStringLiteral("127.0.0.1"));
    m_LocalIPCombo->addItems(LocalNetwork::GetAllIPAddresses(LocalNetwork::localHostName()));
}

void ConfigCommsPage::showStored() {
    // Without a stored row the box stays empty instead of showing a rate that nobody saved.
    if (!m_context.settings.hasConfigRow())
        m_ReleaserateTextBox->clear();
    else
        m_ReleaserateTextBox->setText(QString::number(m_context.settings.releaserate));
}

void ConfigCommsPage::load() {
    LoadCommsSettings();
    // The third option is left out and so remains disabled.
    m_ComOption->setEnabled(true);
    m_TCPOption->setEnabled(true);
}

bool ConfigCommsPage::checkEntries() {
    if (m_TCPOption->isChecked() && m_servernametextbox->text().isEmpty()) {
        showMessage(this, QStringLiteral("You need to select an IP address for the Server"),
                    QMessageBox::Information);
        return false;
    }
    // Only an empty choice is refused: a port marked " x" passes, so a device that is not
    // connected yet can be set up.
    if (m_ComOption->isChecked() && chosenComPort().isEmpty()) {
        showMessage(this, QStringLiteral("You need to select a Serial Com Port on the Comms page"),
                    QMessageBox::Information);
        return false;
    }
    return true;
}

QString ConfigCommsPage::releaseRate() const {
    return m_ReleaserateTextBox->text();
}

// Collects the page's values for the caller, and may correct the delay box on the way. That
// correction also reaches settings.usbdelay through textChanged, so the page, the settings and the
// returned entries all say 25.
CommsEntries ConfigCommsPage::entries() {
    // A gap below 1 ms would frame every byte on its own.
    if (leadingNumber(m_USBDelayTextBox->text()) < 1)
        m_USBDelayTextBox->setText(QStringLiteral("25"));
    CommsEntries e;
    e.comport = chosenComPort();
    e.baud1 = m_com1baudcombo->currentText();
    e.databits1 = m_com1databitscombo->currentText();
    e.parity1 = m_com1paritycombo->currentText();
    e.stopbits1 = m_com1stopbitscombo->currentText();
    e.useTCP = m_TCPOption->isChecked();
    e.hostname = m_servernametextbox->text();
    e.secondaryhostname = m_SecondaryServerNameTextbox->text();
    e.usb = m_USBCheck->isChecked();
    e.redirector = m_UseComPortRedirectorCheck->isChecked();
    e.usbdelay = m_USBDelayTextBox->text();
    return e;
}

bool ConfigCommsPage::eventFilter(QObject* watched, QEvent* event) {
    // Focus is also lost when another window comes to the front, so these checks can run several
    // times on the same text.
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_ReleaserateTextBox)
            ReleaserateTextBox_LostFocus();
        else if (watched == m_servernametextbox)
            servernametextbox_LostFocus();
        else if (watched == m_SecondaryServerNameTextbox)
            SecondaryServerNameTextbox_LostFocus();
    }
    // The event is passed on in every case; the field needs it to finish losing the focus.
    return QWidget::eventFilter(watched, event);
}
