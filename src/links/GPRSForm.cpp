/*
 * Runs an SMS modem on a serial port. Received bytes gather for a framing delay and are then read
 * as one chunk: either messages, handed to sms::interpret, or modem talk, searched for
 * announcements of new ones. Announced positions are read and deleted one at a time. Replies are
 * queued and sent as dialogues that wait inside a running event loop, so other commands are held
 * while a send exchange is open, and after a wait the code must check that the window still exists
 * and runs. Form_Load has to find the modem before Form_Activate sets it up.
 */
#include "links/GPRSForm.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "core/Waiter.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "links/SmsCommands.h"
#include "netlink/ComPortNumbering.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

namespace {

// Ends with the opening quote of the sender, so the text right after it is the number: in +CMGR:
// "REC UNREAD","+123" what follows is +123 up to the next quote.
const QString kHeader = QStringLiteral("+CMGR: \"REC UNREAD\",\"");
const QString kNotification = QStringLiteral("+CMTI: ");
const QString kReadAnswer = QStringLiteral("+CMGR: ");
const QString kAllowedSendersKey = QStringLiteral("SMSAllowedSenders");

// A positive time never shrinks to nothing: 5 ms at a factor of 0.1 is cut to 0 and raised to 1.
// Zero stays zero, which waitMs takes as no wait.
int scaledMs(int ms, double factor) {
    return ms <= 0 ? 0 : qMax(1, int(ms * factor));
}

// A final answer of the modem: a line that is "OK", or an error report.
bool hasOkLine(const QString& text) {
    // OK has to stand alone between line ends or the ends of the text, so the "OK" inside "BOOK"
    // is not taken for an answer.
    static const QRegularExpression ok(QStringLiteral("(^|[\r\n])OK([\r\n]|$)"));
    return ok.match(text).hasMatch();
}
bool hasErrorLine(const QString& text) {
    // Only the start of the line is fixed, as a code may follow: both "ERROR" and "+CMS ERROR:
    // 500" match.
    static const QRegularExpression err(QStringLiteral("(^|[\r\n])\\+?(CMS |CME )?ERROR"));
    return err.match(text).hasMatch();
}

QLabel* namedLabel(const QString& name, const QString& text, QWidget* parent) {
    // The modem's answers, a sender and a text received show as they came.
    QLabel* label = literal::label(text, parent);
    label->setObjectName(name);
    return label;
}

// What the modem says, and what a sender's phone sends, is as long as they
// make it: each shows what its room holds, and the whole on hover, so that
// no text received widens the window.
QLabel* receivedLabel(const QString& name, const QString& text, QWidget* parent, int chars, int lines = 1) {
    QLabel* label = namedLabel(name, text, parent);
    textroom::showBeginning(label, chars, lines);
    return label;
}

// The modem's talk as the window shows it: a burst of answers whole, line
// under line, but never more than a window can hold: its last lines, and
// a mark where the rest was left off.
constexpr int kTalkLines = 50;
constexpr int kTalkChars = 4000;

QString talkShown(const QString& chunk) {
    QString text = chunk;
    // The pair goes first. Were single returns replaced before it, each "\r\n" would turn into two
    // line ends and use up two of the lines allowed.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bool cut = false;
    // Characters are cut before lines, so the split works on a bounded text. 60 short lines pass
    // this step whole and lose their first 10 in the next; the mark is put in front afterwards and
    // is not counted.
    if (text.size() > kTalkChars) {
        text = text.right(kTalkChars);
        cut = true;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > kTalkLines) {
        lines = lines.mid(lines.size() - kTalkLines);
        cut = true;
    }
    text = lines.join(QLatin1Char('\n'));
    if (cut)
        text.prepend(QStringLiteral("(the beginning of this answer left off)\n"));
    return text;
}

} // namespace

GprsTimings GprsTimings::scaled(double f) const {
    // Starts from the default timings, so a delay added to the struct but not listed here would
    // keep its default and ignore the factor.
    GprsTimings t;
    t.framingMs = scaledMs(framingMs, f);
    t.deleteMs = scaledMs(deleteMs, f);
    t.clearSimMs = scaledMs(clearSimMs, f);
    t.searchWaitMs = scaledMs(searchWaitMs, f);
    t.activationWaitMs = scaledMs(activationWaitMs, f);
    t.answerTimeoutMs = scaledMs(answerTimeoutMs, f);
    t.roomsStepMs = scaledMs(roomsStepMs, f);
    t.roomsAfterMs = scaledMs(roomsAfterMs, f);
    t.macrosBeforeMs = scaledMs(macrosBeforeMs, f);
    t.macrosStepMs = scaledMs(macrosStepMs, f);
    t.macrosAfterMs = scaledMs(macrosAfterMs, f);
    t.singleBeforeMs = scaledMs(singleBeforeMs, f);
    t.singleStepMs = scaledMs(singleStepMs, f);
    return t;
}

// Sets up timers, port signals and widgets only: no port is opened and no timer started here. The
// search for the modem is left to Form_Load, which needs these connections to see an answer.
GPRSForm::GPRSForm(Station& station, Hooks hooks, GprsTimings timings, QWidget* parent)
    : QWidget(parent), m_station(station), m_hooks(std::move(hooks)), m_t(timings),
      m_devicePrefix(ComPortNumbering::defaultDevicePrefix()) {
    setObjectName(QStringLiteral("GPRSForm"));
    setWindowTitle(QStringLiteral("SMS Communications"));
    m_port.setObjectName(QStringLiteral("MSComm1"));
    m_EmptyInputBufferTimer.setObjectName(QStringLiteral("EmptyInputBufferTimer"));
    m_DeleteMessageTimer.setObjectName(QStringLiteral("DeleteMessageTimer"));
    m_ClearSimCardTimer.setObjectName(QStringLiteral("ClearSimCardTimer"));
    m_EmptyInputBufferTimer.setInterval(m_t.framingMs);
    m_DeleteMessageTimer.setInterval(m_t.deleteMs);
    m_ClearSimCardTimer.setInterval(m_t.clearSimMs);
    connect(&m_EmptyInputBufferTimer, &QTimer::timeout, this, &GPRSForm::EmptyInputBufferTimer_Timer);
    connect(&m_DeleteMessageTimer, &QTimer::timeout, this, &GPRSForm::DeleteMessageTimer_Timer);
    connect(&m_ClearSimCardTimer, &QTimer::timeout, this, &GPRSForm::ClearSimCardTimer_Timer);
    connect(&m_port, &QSerialPort::readyRead, this, &GPRSForm::onSerialEvent);

    auto* grid = new QGridLayout(this);
    m_CommsDialogLabel =
        receivedLabel(QStringLiteral("CommsDialogLabel"), QStringLiteral("Comms Dialog"), this, 50);
    grid->addWidget(m_CommsDialogLabel, 0, 0, 1, 2);
    m_CommsListbox = new QListWidget(this);
    m_CommsListbox->setObjectName(QStringLiteral("CommsListbox"));
    m_CommsListbox->setFont(QFont(QStringLiteral("Courier New")));
    grid->addWidget(m_CommsListbox, 1, 0, 1, 2);
    m_ClearListButton = new QPushButton(QStringLiteral("Clear"), this);
    m_ClearListButton->setObjectName(QStringLiteral("ClearListButton"));
    connect(m_ClearListButton, &QPushButton::clicked, this, &GPRSForm::ClearListButton_Click);
    grid->addWidget(m_ClearListButton, 2, 1);
    // The modem's answers come in bursts of several lines, more of them the
    // slower the station reads: the whole burst shows, scrolling past a few lines.
    m_SystemTalkLabel = namedLabel(QStringLiteral("SystemTalkLabel"), QString(), this);
    m_SystemTalkLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_SystemTalkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* talk = new QScrollArea(this);
    talk->setObjectName(QStringLiteral("SystemTalkArea"));
    talk->setWidget(m_SystemTalkLabel);
    talk->setWidgetResizable(true);
    talk->setFrameShape(QFrame::NoFrame);
    talk->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int line = m_SystemTalkLabel->fontMetrics().lineSpacing();
    // Between two and six lines of talk are in sight: with a line spacing of 15 the area is 34 to
    // 94 pixels high, and longer talk scrolls.
    talk->setMinimumHeight(2 * line + 4);
    talk->setMaximumHeight(6 * line + 4);
    talk->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    grid->addWidget(talk, 3, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("From Phone Number"), this), 4, 0);
    m_PhoneNumberLabel = receivedLabel(QStringLiteral("PhoneNumberLabel"), QString(), this, 24);
    grid->addWidget(m_PhoneNumberLabel, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Last Message in"), this), 5, 0);
    m_MessageLabel = receivedLabel(QStringLiteral("MessageLabel"), QString(), this, 40, 3);
    grid->addWidget(m_MessageLabel, 5, 1);

    grid->addWidget(
        new QLabel(QStringLiteral("Numbers allowed to command the station (comma-separated)"), this), 6, 0, 1,
        2);
    // The box is filled from the setting once. Edits in it have no effect until Save, because
    // interpretMessage reads the setting and not the box.
    m_allowedSenders = new QLineEdit(m_station.userSettings().text(kAllowedSendersKey), this);
    m_allowedSenders->setObjectName(QStringLiteral("AllowedSendersBox"));
    // Room for a few numbers; a longer list shows its beginning, whole on hover.
    textroom::holdChars(m_allowedSenders, 40);
    textroom::showBeginning(m_allowedSenders);
    grid->addWidget(m_allowedSenders, 7, 0);
    m_saveSenders = new QPushButton(QStringLiteral("Save"), this);
    m_saveSenders->setObjectName(QStringLiteral("SaveSendersButton"));
    connect(m_saveSenders, &QPushButton::clicked, this, [this] { saveAllowedSenders(); });
    grid->addWidget(m_saveSenders, 7, 1);

    grid->addWidget(new QLabel(QStringLiteral("Commands understood"), this), 8, 0, 1, 2);
    QStringList help;
    for (const sms::CommandHelp& h : sms::commandHelp())
        help << h.form + QStringLiteral("  -  ") + h.meaning;
    auto* commands = namedLabel(QStringLiteral("CommandsLabel"), help.join(QLatin1Char('\n')), this);
    grid->addWidget(commands, 9, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
}

GPRSForm::~GPRSForm() {
    // After a normal close this is a second pass, which finds the timers stopped, the port closed
    // and the queues empty. It matters when the window is deleted without having been closed.
    shutDownLink();
}

void GPRSForm::shutDownLink() {
    // A dialogue still waiting further up the stack finds the window stopped
    // (or gone) when its wait returns; nothing may reach the port after this.
    m_stopped = true;
    for (QTimer* t : {&m_EmptyInputBufferTimer, &m_DeleteMessageTimer, &m_ClearSimCardTimer}) {
        t->stop();
        disconnect(t, nullptr, this, nullptr);
    }
    // The port is cut off before it is closed, so nothing it signals while closing comes back into
    // this window.
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.isOpen())
        m_port.close();
    // Held commands and queued replies are dropped unsent. They refer to this window and to a port
    // that is now closed.
    m_held.clear();
    m_replies.clear();
    m_pendingPositions.clear();
    m_exchangeOpen = m_awaitPrompt = m_awaitAnswer = false;
}

bool GPRSForm::stopping() const {
    return m_stopped || (m_hooks.programClosing && m_hooks.programClosing());
}

// Saves the whole list or nothing: the first entry that sms::replyNumber refuses ends the call
// with the setting unchanged. Blank entries are skipped, so " 123, ,456" is stored, and shown
// again, as "123, 456".
bool GPRSForm::saveAllowedSenders() {
    QStringList numbers;
    for (const QString& entry : m_allowedSenders->text().split(QLatin1Char(','))) {
        const QString number = entry.trimmed();
        if (number.isEmpty())
            continue;
        if (!sms::replyNumber(number)) {
            showMessage(
                this,
                QStringLiteral("\"") + sms::replyName(number) +
                    QStringLiteral("\" is not a phone number.\n\nWrite each number in digits, with or "
                                   "without a leading \"+\", and separate the numbers with commas."),
                QMessageBox::Warning);
            return false;
        }
        numbers << number;
    }
    const QString value = numbers.join(QStringLiteral(", "));
    m_station.userSettings().setText(kAllowedSendersKey, value);
    m_station.userSettings().sync();
    m_allowedSenders->setText(value);
    return true;
}

// A setting that names at least one port is taken as it stands, in its order, without a look at
// whether the devices exist. One that is empty or holds only commas and blanks leads to the scan
// of numbered ports, which keeps those whose device file exists.
QStringList GPRSForm::candidatePorts(const QString& setting, const QString& devicePrefix) {
    QStringList ports;
    for (const QString& entry : setting.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty())
            ports << entry.trimmed();
    if (!ports.isEmpty())
        return ports;
    for (int n = 3; n <= ComPortNumbering::kNumberedPorts; ++n) {
        const QString device = ComPortNumbering::comPortDevice(n, devicePrefix);
        if (QFile::exists(device))
            ports << device;
    }
    return ports;
}

// The port must be open already, since QSerialPort cannot set DTR and RTS on a closed one. A
// refused setting is put in the debug log and the rest are still tried.
void GPRSForm::applySerialSettings() {
    m_port.setBaudRate(115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    // A device without modem lines (a pseudo-terminal, some USB adapters)
    // refuses them; the modem works without.
    if (!m_port.setDataTerminalReady(false))
        m_station.AddDebug(QStringLiteral("SMS modem port ") + m_port.portName() +
                           QStringLiteral(": DTR not set (") + m_port.errorString() + QStringLiteral(")"));
    // Cleared after each attempt, so that an error one step leaves behind is not found by a later
    // one.
    m_port.clearError();
    if (!m_port.setRequestToSend(true))
        m_station.AddDebug(QStringLiteral("SMS modem port ") + m_port.portName() +
                           QStringLiteral(": RTS not set (") + m_port.errorString() + QStringLiteral(")"));
    m_port.clearError();
    // Comes after RTS, because QSerialPort refuses to set RTS by hand while hardware flow control
    // is on.
    if (!m_port.setFlowControl(QSerialPort::HardwareControl))
        m_station.AddDebug(QStringLiteral("SMS modem port ") + m_port.portName() +
                           QStringLiteral(": no hardware flow control (") + m_port.errorString() +
                           QStringLiteral(")"));
    m_port.clearError();
}

bool GPRSForm::openPort(const QString& device) {
    if (m_port.isOpen())
        m_port.close();
    // Remembered before the open is tried, so that ClearSimCardTimer_Timer can open the same
    // device again after a failed write.
    m_device = device;
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_port.clearError();
        return false;
    }
    applySerialSettings();
    return true;
}

// Tries the candidate ports in turn and keeps the first that answers AT with OK, left open for
// Form_Activate. False means that no modem was found or that the window went away during a wait.
// After a search that found none, m_PortOpenFailed tells whether a port could not be opened.
bool GPRSForm::Form_Load() {
    m_PortOpenFailed = false;
    m_OKReceived = false;
    m_modemFound = false;
    const QString setting = m_station.userSettings().text(QStringLiteral("SMSModemPorts"));
    const bool listed = !setting.trimmed().isEmpty();
    for (const QString& device : candidatePorts(setting, m_devicePrefix)) {
        if (!openPort(device)) {
            m_PortOpenFailed = true;
            continue;
        }
        writeNow(QByteArrayLiteral("AT\r"));
        // The full time is waited even if the answer is early. m_OKReceived is set by
        // EmptyInputBufferTimer_Timer while the event loop runs here, so searchWaitMs has to cover
        // the modem's answer and the framing delay. On false the window may be deleted, so no
        // member is touched.
        if (!waitMs(m_t.searchWaitMs))
            return false;
        if (m_OKReceived) {
            QString port = device;
            // A numbered port is shown by its number.
            if (!listed)
                port = QString::number(device.mid(m_devicePrefix.size()).toInt() + 1);
            m_CommsDialogLabel->setText(QStringLiteral("Comms Diag on Port ") + port);
            // An earlier candidate may have failed to open; with a modem found that no longer
            // counts.
            m_PortOpenFailed = false;
            m_modemFound = true;
            return true;
        }
        m_port.close();
    }
    return false;
}

void GPRSForm::Form_Activate() {
    if (!m_modemFound) {
        warning(QStringLiteral("No SMS modem answered on the serial ports: SMS Communications is off"));
        closeByProgram();
        return;
    }
    // Text mode comes first, because the receiving side looks for the quoted status and sender
    // that a modem gives only in this mode.
    command(QStringLiteral("->AT+CMGF=1  (set text mode)"), QByteArrayLiteral("AT+cmgf=1\r"));
    AddtoCommsList(QStringLiteral("->ClearSimCardTimer Begins"));
    m_ClearSimCardTimer.start();
    // The timer just started deletes SIM positions while this wait runs the event loop. If the
    // window closes meanwhile, the request for notifications is not sent.
    if (!waitMs(m_t.activationWaitMs))
        return;
    command(QStringLiteral("->AT+CNMI  (Request unsolicited notification from Modem)"),
            QByteArrayLiteral("AT+CNMI=2,1,0,0,0\r"));
}

void GPRSForm::closeByProgram() {
    // Must be set before close(), which calls closeEvent at once: the flag keeps it from asking
    // the user and from emitting stoppedByUser.
    m_programClose = true;
    close();
}

void GPRSForm::closeEvent(QCloseEvent* event) {
    // A closing program counts as a close by program, so a station shutting down is not held up by
    // the question.
    if (m_hooks.programClosing && m_hooks.programClosing())
        m_programClose = true;
    if (!m_programClose) {
        const auto answer = showMessage(
            this,
            QStringLiteral(
                "Closing this window will stop SMS Communications!\n\nAre you sure you wish to stop "
                "the SMS Communications feature?"),
            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        showMessage(
            this,
            QStringLiteral("SMS Communications Stopped!\n\nYou will need to restart Lumaroth if you wish "
                           "to restart the SMS Communications feature."),
            QMessageBox::Critical);
    }
    // The link is taken down before stoppedByUser goes out, so a listener finds the port closed
    // and the queues empty.
    shutDownLink();
    event->accept();
    if (!m_programClose)
        emit stoppedByUser();
}

// ------------------------------------------------------------ comms log

void GPRSForm::AddtoCommsList(const QString& text) {
    m_CommsListbox->addItem(text);
    const int count = m_CommsListbox->count();
    // Puts the tenth line from the end at the top: with 30 lines that is item 20, so the latest
    // ten follow from there.
    if (count > 10)
        m_CommsListbox->scrollToItem(m_CommsListbox->item(count - 10), QAbstractItemView::PositionAtTop);
    // The 201st line empties the list, itself included, and leaves only the note of the clearing.
    if (count > 200)
        ClearListButton_Click();
}

void GPRSForm::ClearListButton_Click() {
    m_CommsListbox->clear();
    m_CommsListbox->addItem(QStringLiteral("--Cleared list at ") +
                            packet::dateTimeText(m_station.clock().now()));
}

QStringList GPRSForm::commsLines() const {
    QStringList lines;
    for (int i = 0; i < m_CommsListbox->count(); ++i)
        lines << m_CommsListbox->item(i)->text();
    return lines;
}

// ------------------------------------------------------------ receiving

void GPRSForm::onSerialEvent() {
    // Later bytes do not restart the timer, so a chunk is read framingMs after its first byte,
    // however long the modem goes on sending.
    if (!m_EmptyInputBufferTimer.isActive())
        m_EmptyInputBufferTimer.start();
}

void GPRSForm::EmptyInputBufferTimer_Timer() {
    m_EmptyInputBufferTimer.stop();
    // Latin-1 gives one character for each byte, so no byte is lost and the positions found below
    // match what was received. With the port closed the text is empty.
    const QString text = m_port.isOpen() ? QString::fromLatin1(m_port.readAll()) : QString();
    AddtoCommsList(QStringLiteral("<-") + text);
    if (text.contains(QLatin1String("CMGS")))
        AddtoCommsList(QString());
    // A loose test that serves the port search; the send exchange uses the stricter hasOkLine.
    if (text.contains(QLatin1String("OK")))
        m_OKReceived = true;

    // The answers the send exchange waits for.
    if (m_awaitPrompt && text.contains(QLatin1Char('>')))
        m_prompt = true;
    // The await flags limit these matches to the step now waiting, so an OK that belongs to an
    // earlier command is not taken as proof that a text was sent.
    if (m_awaitAnswer && (text.contains(QLatin1String("+CMGS:")) || hasOkLine(text)))
        m_answer = true;
    if ((m_awaitPrompt || m_awaitAnswer) && hasErrorLine(text))
        m_errorReply = true;

    qsizetype header = text.indexOf(kHeader);
    if (header >= 0) {
        // The answers to two reads can share a chunk (the next read goes out
        // as the previous position is deleted): each message ends where the
        // next read's answer begins. All of them are read, in order, before
        // a reply they ask for is sent.
        const bool repliesGoHere = !m_replying;
        // While this flag is up, queueReply only queues. If it was up already, this timer fired
        // inside the wait of a running reply, and the outer runReplies loop takes the new replies;
        // otherwise runReplies below sends them and lowers the flag.
        m_replying = true;
        const QPointer<GPRSForm> self(this);
        while (header >= 0) {
            const qsizetype start = header + kHeader.size();
            const qsizetype next = text.indexOf(kReadAnswer, start);
            const QString rest = text.mid(start, next < 0 ? -1 : next - start);
            // Moved on before the checks below, so that the continue goes to the next message and
            // cannot meet the same header again.
            header = next < 0 ? -1 : text.indexOf(kHeader, next);
            const qsizetype quote = rest.indexOf(QLatin1Char('"'));
            if (quote < 0) {
                // A header cut before the end of the number cannot be read.
                AddtoCommsList(QStringLiteral("(message header without its number: not read)"));
                continue;
            }
            const QString sender = rest.left(quote);
            const qsizetype lf = rest.indexOf(QLatin1Char('\n'));
            // The first line end closes the header line and the text follows it:
            // +123",,"date"\r\nHELLO gives sender +123 and message HELLO. What the modem adds
            // after the text within this part stays in it; nothing is trimmed here.
            const QString message = lf < 0 ? rest : rest.mid(lf + 1);
            m_PhoneNumberLabel->setText(sender);
            m_MessageLabel->setText(message);
            interpretMessage(sender, message);
            // The message may have set off work that closed or deleted this window, so the guard
            // is checked before the loop goes on.
            if (!self || self->m_stopped)
                return;
        }
        if (repliesGoHere)
            runReplies();
        return;
    }

    m_SystemTalkLabel->setText(talkShown(text));
    // The window takes the height the modem's words need now, not at some
    // later turn of the event loop.
    if (QLayout* whole = layout())
        whole->activate();
    // A modem that stores several texts at once announces them all in one
    // burst: every position is read and deleted in turn, none is dropped.
    int dropped = 0;
    for (qsizetype cmti = text.indexOf(kNotification); cmti >= 0;
         cmti = text.indexOf(kNotification, cmti + kNotification.size())) {
        // Skips the 7 characters of "+CMTI: " and the 5 of a storage name such as "SM" with its
        // quotes and comma, 12 in all. For +CMTI: "SM",7 the field starts at the 7, and its
        // leading digits give the position.
        const QString field = text.mid(cmti + 12, 5);
        qsizetype digits = 0;
        while (digits < field.size() && field[digits].isDigit())
            ++digits;
        const int position = digits ? field.left(digits).toInt() : 0;
        // Passes over a field without a number, the position being read now, and those already
        // waiting, so a repeated announcement does not cause a second read.
        if (position <= 0 || position == m_MessageIndex || m_pendingPositions.contains(position))
            continue;
        if (m_pendingPositions.size() >= kMaxPendingReads) {
            ++dropped;
            continue;
        }
        m_pendingPositions << position;
    }
    if (dropped > 0) {
        const QString what = QStringLiteral("%1 announced messages not read: more than %2 were waiting")
                                 .arg(dropped)
                                 .arg(kMaxPendingReads);
        AddtoCommsList(QStringLiteral("(") + what + QStringLiteral(")"));
        warning(QStringLiteral("SMS modem: ") + what);
    }
    // Does nothing while a read is under way; DeleteMessageTimer_Timer then calls it again for the
    // positions queued here.
    readNextPending();
}

void GPRSForm::readNextPending() {
    // One position at a time: its delete goes before the next read.
    if (m_MessageIndex != 0 || m_pendingPositions.isEmpty() || m_stopped)
        return;
    const int position = m_pendingPositions.takeFirst();
    // A value other than 0 marks a read under way and keeps further reads back until its delete
    // has been issued.
    m_MessageIndex = position;
    m_readSentFor = position;
    // The delete timer starts when the read is really written, not when it is asked for: held
    // behind a send exchange, the read is not overtaken by its own delete. It starts after a
    // failed write too, so the queue does not stand still.
    command(QStringLiteral("->AT+CMGR=") + QString::number(position) + QStringLiteral(" (get this message)"),
            "AT+CMGR=" + QByteArray::number(position) + '\r', [this](bool) { m_DeleteMessageTimer.start(); });
}

// The delete follows the read after a fixed time and not on the arrival of the message, so
// deleteMs has to leave the modem time to answer.
void GPRSForm::DeleteMessageTimer_Timer() {
    m_DeleteMessageTimer.stop();
    const int position = m_MessageIndex;
    command(QStringLiteral("->AT+CMGD=") + QString::number(position) +
                QStringLiteral("  (delete this from SIM)"),
            "AT+CMGD=" + QByteArray::number(position) + '\r');
    // Freed only after the delete is handed over. If an exchange is open, the delete and the next
    // read both wait in m_held, in this order.
    m_MessageIndex = 0;
    m_readSentFor = 0;
    readNextPending();
}

// Deletes one SIM position a tick, from 1 to 20, so that the commands are spaced out and other
// traffic can go between them.
void GPRSForm::ClearSimCardTimer_Timer() {
    ++m_SimSlot;
    const int slot = m_SimSlot;
    command(QStringLiteral("->AT+CMGD=") + QString::number(slot) + QStringLiteral(" (delete SIM position)"),
            "AT+CMGD=" + QByteArray::number(slot) + '\r', [this](bool written) {
                // A failed write is taken as a lost connection: the port is closed and the same
                // device opened again, ready for the next tick.
                if (written)
                    return;
                AddtoCommsList(QStringLiteral("problem outputting to Modem. Connected?"));
                m_port.close();
                openPort(m_device);
            });
    if (m_SimSlot >= 20) {
        m_ClearSimCardTimer.stop();
        // Back to 0, so that another start of the timer would begin at position 1 again.
        m_SimSlot = 0;
    }
}

// ------------------------------------------------------------ writing

bool GPRSForm::writeNow(const QByteArray& bytes) {
    if (!m_port.isOpen())
        return false;
    // Success means that QSerialPort took all the bytes into its buffer, not that the modem has
    // received them.
    const bool ok = m_port.write(bytes) == bytes.size();
    if (!ok)
        m_port.clearError();
    return ok;
}

// Sends at once, holds, or drops: a stopped link drops the command and never calls its callback.
// The callback gets the result of the write and takes over its handling; without one a failed
// write is noted in the log.
void GPRSForm::command(const QString& log, const QByteArray& bytes, std::function<void(bool)> after) {
    if (m_stopped)
        return;
    // Between AT+CMGS and the end mark the modem takes what it receives as the text of the
    // message, so another command written now would end up in the SMS.
    if (m_exchangeOpen) {
        m_held << Command{log, bytes, std::move(after)};
        return;
    }
    AddtoCommsList(log);
    const bool written = writeNow(bytes);
    if (after)
        after(written);
    else if (!written)
        AddtoCommsList(QStringLiteral("problem outputting to Modem. Connected?"));
}

void GPRSForm::flushCommands() {
    while (!m_exchangeOpen && !m_held.isEmpty()) {
        // Taken from the front, so commands go out in the order they were asked for.
        Command c = m_held.takeFirst();
        command(c.log, c.bytes, std::move(c.after));
    }
}

// True means that the window is still there and running, not that the awaited thing happened: a
// timeout gives true as well, so callers look at their own flags afterwards. On false they must
// leave without touching a member unless they check the window again.
bool GPRSForm::waitWhile(const std::function<bool()>& keepWaiting, int ms) {
    // The window may close, or be deleted, while the event loop runs inside
    // the wait: the guard is looked at before anything of the window is.
    const QPointer<GPRSForm> self(this);
    Waiter& waiter = m_station.waiter();
    waiter.waitWhile([&] { return self && !self->stopping() && keepWaiting(); }, ms);
    return self && !self->stopping();
}

bool GPRSForm::waitMs(int ms) {
    if (ms <= 0)
        return !stopping();
    const QDeadlineTimer deadline(ms);
    // The deadline is what ends the wait; the limit handed on is 50 ms longer and only a backstop.
    // For 200 ms the condition turns false at 200 and the limit lies at 250.
    return waitWhile([&] { return !deadline.hasExpired(); }, ms + 50);
}

void GPRSForm::error(const QString& text) {
    m_station.monitor().MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(),
                                       m_station.monitor().nowStamp(), text, QString(), QString(), QString(),
                                       QString());
}

void GPRSForm::warning(const QString& text) {
    m_station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                       m_station.monitor().nowStamp(), text, QString(), QString(), QString(),
                                       QString());
}

// Sends one SMS: AT+CMGS with the number, wait for the prompt, the text, the end mark, wait for
// the confirmation. True only when the modem confirmed and the window outlived the last wait;
// sendParts stops on false. It blocks its caller while events go on, so it must run from the reply
// queue, where no two dialogues overlap.
bool GPRSForm::sendDialogue(const QString& number, const QString& text, const Member& m) {
    const std::optional<QString> plain = sms::replyNumber(number);
    if (!plain) {
        warning(QStringLiteral("SMS reply not sent: ") + sms::replyName(number) +
                QStringLiteral(" is not a plain phone number"));
        return false;
    }
    const QString n = *plain;
    const QPointer<GPRSForm> self(this);
    // After a wait: the window gone or stopped ends the dialogue at once.
    const auto abandoned = [&self] {
        if (!self)
            return true;
        if (!self->stopping())
            return false;
        // Lowered without flushing, unlike in endExchange: a stopping window sends nothing more,
        // not even the commands it held.
        self->m_awaitPrompt = self->m_awaitAnswer = false;
        self->m_exchangeOpen = false;
        return true;
    };
    waitMs(m.beforeMs);
    if (abandoned())
        return false;
    flushCommands();
    AddtoCommsList(QStringLiteral("->AT+CMGS=\"") + n +
                   QStringLiteral("\" (prepare to send to this number)"));
    // Opened before the first byte goes out, so a timer that fires in the waits below has its
    // command held. This dialogue writes with writeNow, which does not look at the flag.
    m_exchangeOpen = true;
    // Left over from the previous dialogue, these would pass for answers to this one.
    m_prompt = m_answer = m_errorReply = false;
    m_awaitPrompt = true;
    const auto endExchange = [this] {
        m_awaitPrompt = m_awaitAnswer = false;
        // Has to be lowered before the flush, as flushCommands does nothing while an exchange is
        // open.
        m_exchangeOpen = false;
        flushCommands();
    };
    // The plus sign is added here, so an n of 123 is sent as AT+CMGS="+123".
    if (!writeNow("AT+CMGS=\"+" + n.toLatin1() + "\"\r")) {
        AddtoCommsList(QStringLiteral("problem outputting to Modem. Connected?"));
        error(QStringLiteral("SMS to ") + n + QStringLiteral(" not sent: the modem could not be written to"));
        endExchange();
        return false;
    }
    // The step wait is the least pacing; the text goes only after the prompt.
    QElapsedTimer since;
    since.start();
    waitMs(m.stepMs);
    if (abandoned())
        return false;
    // The step wait counts towards the timeout: with a timeout of 10000 ms and 1500 gone, 8500
    // remain, and never less than 0. A prompt that came during the step wait ends this one at
    // once.
    waitWhile([this] { return !m_prompt && !m_errorReply; },
              int(qMax<qint64>(0, m_t.answerTimeoutMs - since.elapsed())));
    if (abandoned())
        return false;
    m_awaitPrompt = false;
    if (!m_prompt || m_errorReply) {
        // Escape takes the modem out of text entry in case its prompt is merely late; otherwise
        // the next command would be read as message text. After an error report the modem is not
        // waiting for text.
        if (!m_errorReply)
            writeNow(QByteArrayLiteral("\x1b"));
        AddtoCommsList(QStringLiteral("->  (send abandoned)"));
        error(QStringLiteral("SMS to ") + n +
              (m_errorReply ? QStringLiteral(" not sent: the modem answered ERROR to AT+CMGS")
                            : QStringLiteral(" not sent: the modem gave no prompt")));
        endExchange();
        return false;
    }
    // For the log only; the whole text is sent. The longer form is the first 25 and the last 10
    // characters, which overlap in a short text: "Invalid Command" shows as "Invalid Command...id
    // Command".
    const QString preview = m.shortPreview ? text.left(15) + QStringLiteral("...")
                                           : text.left(25) + QStringLiteral("...") + text.right(10);
    AddtoCommsList(QStringLiteral("->") + preview + QStringLiteral(" (the actual message)"));
    writeNow(text.toLatin1());
    waitMs(m.stepMs);
    if (abandoned())
        return false;
    AddtoCommsList(QStringLiteral("->  (initiate send)"));
    // Raised only now, because the modem confirms after the end mark; an OK seen earlier says
    // nothing about this text.
    m_awaitAnswer = true;
    // Ctrl+Z ends the text and makes the modem send it.
    writeNow(QByteArrayLiteral("\x1a"));
    waitWhile([this] { return !m_answer && !m_errorReply; }, m_t.answerTimeoutMs);
    if (abandoned())
        return false;
    // An error report outweighs a confirmation seen in the same wait. With neither, the SMS may
    // still have gone out, so the log entry says "not confirmed" and not "not sent".
    const bool sent = m_answer && !m_errorReply;
    if (!sent) {
        if (!m_errorReply)
            writeNow(QByteArrayLiteral("\x1b"));
        error(QStringLiteral("SMS to ") + n +
              (m_errorReply ? QStringLiteral(" not sent: the modem answered ERROR")
                            : QStringLiteral(" not confirmed by the modem")));
    }
    // Ended before the closing pause, so that held commands need not wait for afterMs as well.
    endExchange();
    if (!waitMs(m.afterMs))
        return false;
    return sent;
}

// Sends the parts in order and stops at the first empty one or the first that fails, so a receiver
// does not get later parts with a gap before them.
void GPRSForm::sendParts(const QString& number, const QStringList& parts, const Member& m) {
    for (const QString& part : parts) {
        if (part.isEmpty())
            break;
        if (!sendDialogue(number, part, m))
            break;
    }
}

// When no reply is running, this sends the queue itself and returns only after the dialogues are
// over, by which time the window may be gone. Inside a running reply or while a chunk is being
// interpreted it just queues and returns.
void GPRSForm::queueReply(std::function<void()> reply) {
    if (stopping())
        return;
    m_replies << std::move(reply);
    // A reply asked for inside another's dialogue goes when that one is done.
    if (!m_replying)
        runReplies();
}

void GPRSForm::runReplies() {
    m_replying = true;
    const QPointer<GPRSForm> self(this);
    // Replies that arrive while one is being sent are added to the same queue and picked up by
    // this loop. The window is checked first in each round, since the reply before may have
    // outlived it.
    while (self && !self->stopping() && !self->m_replies.isEmpty()) {
        // A copy: the window, and its queue, may be gone when the reply returns.
        const std::function<void()> next = m_replies.takeFirst();
        next();
    }
    if (!self)
        return;
    m_replying = false;
    // Empty already after a normal run; when the loop ended because the link is stopping, the
    // replies left over are dropped here.
    m_replies.clear();
}

void GPRSForm::SendListofRooms(const QString& PhoneNumber) {
    queueReply([this, PhoneNumber] {
        // The names are looked up when the reply's turn comes, not when it was asked for, so
        // changes made while it waited are included.
        sendParts(PhoneNumber, sms::listReplyParts(sms::roomNames(m_station.MainDb()), false),
                  Member{0, m_t.roomsStepMs, m_t.roomsAfterMs, true});
    });
}

void GPRSForm::SendListofMacros(const QString& PhoneNumber) {
    queueReply([this, PhoneNumber] {
        sendParts(PhoneNumber, sms::listReplyParts(sms::macroNames(m_station.MainDb()), true),
                  Member{m_t.macrosBeforeMs, m_t.macrosStepMs, m_t.macrosAfterMs, true});
    });
}

void GPRSForm::SendAreaStatus(const QString& PhoneNumber, int Area) {
    queueReply([this, PhoneNumber, Area] {
        // The status too is taken as the reply starts, so it shows the area after the commands
        // handled before it.
        sendDialogue(PhoneNumber, sms::statusReply(m_station.MainDb(), m_station.tables(), Area),
                     Member{m_t.singleBeforeMs, m_t.singleStepMs, 0, false});
    });
}

void GPRSForm::SendError(const QString& PhoneNumber) {
    queueReply([this, PhoneNumber] {
        sendDialogue(PhoneNumber, QStringLiteral("Invalid Command"),
                     Member{m_t.singleBeforeMs, m_t.singleStepMs, 0, false});
    });
}

// Gives the parser its means of acting: presets and macros go straight to the hooks, while answers
// go through the reply queue. The number to answer is the one the parser passes back, not the
// sender held here.
void GPRSForm::interpretMessage(const QString& sender, const QString& message) {
    sms::Actions actions;
    actions.goAreaPreset = m_hooks.goAreaPreset;
    actions.runMacro = m_hooks.runMacro;
    actions.sendListofRooms = [this](const QString& n) { SendListofRooms(n); };
    actions.sendListofMacros = [this](const QString& n) { SendListofMacros(n); };
    actions.sendAreaStatus = [this](const QString& n, int area) { SendAreaStatus(n, area); };
    actions.sendError = [this](const QString& n) { SendError(n); };
    actions.warn = [this](const QString& w) { warning(w); };
    // The allowed numbers are read from the settings for each message, so a list just saved
    // applies from the next one on without a restart.
    sms::interpret(m_station.MainDb(), sender, message,
                   m_station.userSettings().text(QStringLiteral("SMSAllowedSenders")), actions);
}
