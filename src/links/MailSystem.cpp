/*
 * Takes e-mails from the station and its macros, reads the address book and attachment they need,
 * and hands them to an SMTP sender one at a time. sendMessage either resolves the recipients at
 * once or parks the message in m_looking until onBookRead and onAttachmentRead have delivered.
 * Both ways lead through send into m_ready, from where sendNext moves one to m_sending, and
 * onFinished starts the next. An admitted message of a script run is counted in m_scriptWaiting
 * and must be uncounted when it leaves, or the run would stay at its limit.
 */
#include "links/MailSystem.h"

#include "core/LiteralText.h"
#include "core/Station.h"
#include "links/EmailForm.h"

#include <QFile>
#include <QHostInfo>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

using namespace mailkeys;

namespace {

const QRegularExpression& addressPattern() {
    // Exactly one @ with at least one character on each side: "a@b" passes, "a@b@c" does not.
    // Leaving out commas and semicolons agrees with the recipient separators.
    static const QRegularExpression re(QStringLiteral("^[^@\\s<>,;\"]+@[^@\\s<>,;\"]+$"));
    return re;
}

bool isAddress(const QString& text) {
    return addressPattern().match(text).hasMatch();
}

// "Name <address>": the address in brackets, or an empty text.
QString bracketedAddress(const QString& text, QString* name = nullptr) {
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = text.lastIndexOf(QLatin1Char('>'));
    if (open < 0 || close < open)
        return QString();
    const QString address = text.mid(open + 1, close - open - 1).trimmed();
    if (!isAddress(address))
        return QString();
    // Written only once the address has passed, so a failed call leaves the caller's name
    // untouched.
    if (name)
        *name = text.left(open).trimmed();
    return address;
}

} // namespace

MailSystem::MailSystem(Station& station, QObject* parent) : QObject(parent), m_station(station) {
    m_fullRefusals.setSingleShot(true);
    m_fullRefusals.setInterval(kRefusedSayMs);
    connect(&m_fullRefusals, &QTimer::timeout, this, &MailSystem::sayFullRefusals);
    connect(&m_sender, &SmtpSender::finished, this, &MailSystem::onFinished);
    // Test mails have a sender of their own, so they neither wait behind the queue nor touch its
    // counts. Their answers are matched by tag through m_testsWaiting.
    connect(&m_testSender, &SmtpSender::finished, this,
            [this](const QString& tag, bool ok, const QString& error) {
                const auto it = m_testsWaiting.find(tag);
                if (it == m_testsWaiting.end())
                    return;
                const std::function<void(bool, const QString&)> done = std::move(it->second);
                m_testsWaiting.erase(it);
                const QString to = tag.section(QLatin1Char(' '), 1);
                // Heard from the event loop, not from inside the sender.
                QMetaObject::invokeMethod(
                    this, [done, ok, text = ok ? to : error] { done(ok, text); }, Qt::QueuedConnection);
            });
}

MailSystem::~MailSystem() {
    // Comes first because it reports the unsent messages through the station and drops the reads
    // that would answer to this object.
    stationEnding();
    delete m_emailForm.data();
}

// Turns setting texts into an account without ever failing: what cannot be used is replaced by a
// default. User and password are taken as they stand, so spaces in them count.
SmtpAccount MailSystem::accountFrom(const QString& server, const QString& port, const QString& security,
                                    const QString& user, const QString& password, const QString& timeout) {
    SmtpAccount a;
    a.server = server.trimmed();
    const QString kind = security.trimmed().toLower();
    int defaultPort = 587;
    if (kind == QLatin1String("smtps")) {
        a.security = SmtpAccount::Security::Smtps;
        defaultPort = 465;
    } else if (kind == QLatin1String("none")) {
        a.security = SmtpAccount::Security::None;
        defaultPort = 25;
    } else {
        // Anything else, an empty setting included, is the safe choice.
        a.security = SmtpAccount::Security::StartTls;
    }
    bool ok = false;
    const int p = port.trimmed().toInt(&ok);
    // Only 1 to 65535 is accepted; "70000", "0", an empty text or a word gives the default port of
    // the chosen security.
    a.port = ok && p > 0 && p < 65536 ? p : defaultPort;
    a.user = user;
    a.password = password;
    const int t = timeout.trimmed().toInt(&ok);
    // Zero, a negative number or a text that is no number gives 60 seconds.
    a.timeoutSeconds = ok && t > 0 ? t : 60;
    return a;
}

// Tries the From setting, then the user name, since many accounts log in with their address. The
// host-based fallback is built without being checked by isAddress.
QString MailSystem::senderFrom(const QString& from, const QString& user) {
    if (isAddress(from.trimmed()))
        return from.trimmed();
    if (isAddress(user.trimmed()))
        return user.trimmed();
    return QStringLiteral("lumaroth@") + QHostInfo::localHostName();
}

SmtpAccount MailSystem::account() const {
    const UserSettings& s = m_station.userSettings();
    auto value = [&s](const char* key) { return s.text(QLatin1String(key)); };
    return accountFrom(value(kServer), value(kPort), value(kSecurity), value(kUser), value(kPassword),
                       value(kTimeout));
}

QString MailSystem::senderAddress() const {
    const UserSettings& s = m_station.userSettings();
    return senderFrom(s.text(QLatin1String(kFrom)), s.text(QLatin1String(kUser)));
}

QString MailSystem::addressBookPath() const {
    const QString path = m_station.userSettings().text(QLatin1String(kAddressBook)).trimmed();
    return path.isEmpty() ? m_station.folder().path(QStringLiteral("addressbook.txt")) : path;
}

QList<MailContact> MailSystem::parseAddressBook(QByteArray text, bool more) {
    // A cut made here counts like one made by the reader: both set `more`, so the unfinished last
    // line is removed below. If there is no line break at all, lastIndexOf gives -1 and nothing is
    // left.
    if (text.size() > kMaxAddressBookBytes) {
        text.truncate(kMaxAddressBookBytes);
        more = true;
    }
    // A line cut in two is no contact.
    if (more)
        text.truncate(text.lastIndexOf('\n') + 1);
    QList<MailContact> contacts;
    for (const QByteArray& raw : text.split('\n')) {
        // Trimming also removes the carriage return of a file with Windows line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        MailContact c;
        c.address = bracketedAddress(line, &c.name);
        // A bare address becomes a contact without a name, which resolveRecipients can never match
        // by name. Lines that are neither form are skipped silently.
        if (c.address.isEmpty() && isAddress(line))
            c.address = line;
        if (c.address.isEmpty())
            continue;
        contacts.append(c);
    }
    return contacts;
}

namespace {

const QRegularExpression& recipientSeparators() {
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    return separators;
}

} // namespace

// Must apply the same tests as resolveRecipients: when this says no, sendMessage resolves the
// recipients with an empty book and does not read the file.
bool MailSystem::needsAddressBook(const QString& text) {
    for (const QString& rawPart : text.split(recipientSeparators())) {
        const QString part = rawPart.trimmed();
        if (!part.isEmpty() && !isAddress(part) && bracketedAddress(part).isEmpty())
            return true;
    }
    return false;
}

QStringList MailSystem::resolveRecipients(const QString& text, const QList<MailContact>& book,
                                          QString* error) {
    QStringList addresses;
    for (const QString& rawPart : text.split(recipientSeparators())) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        if (isAddress(part)) {
            addresses.append(part);
            continue;
        }
        if (const QString a = bracketedAddress(part); !a.isEmpty()) {
            addresses.append(a);
            continue;
        }
        QString found;
        // The first contact of that name wins, ignoring case; later ones with the same name are
        // not reached.
        for (const MailContact& c : book) {
            if (!c.name.isEmpty() && c.name.compare(part, Qt::CaseInsensitive) == 0) {
                found = c.address;
                break;
            }
        }
        if (found.isEmpty()) {
            *error = QStringLiteral("the recipient \"") + part +
                     QStringLiteral("\" is neither an address nor a name in the address book");
            return {};
        }
        addresses.append(found);
    }
    if (addresses.isEmpty())
        *error = QStringLiteral("there is no recipient");
    return addresses;
}

// False means the caller must report `error`. True means the message was taken on, or that admits
// turned it away and has dealt with saying so. Failures that show up later are told through
// sayNotSent.
bool MailSystem::sendMessage(const QString& recipients, const QString& subject, const QString& body,
                             const QString& attachment, const QString& what, QString* error,
                             const QString& macro) {
    if (m_ending) {
        *error = QStringLiteral("the station is shutting down");
        return false;
    }
    Outgoing o;
    o.account = account();
    o.recipients = recipients;
    o.subject = subject;
    o.body = body;
    o.attachment = attachment;
    o.what = what;
    o.macro = macro;
    // Noted now because the reads and the sending end later, when another run or none may be
    // current.
    o.asker = m_station.scriptAsking().current();
    if (o.account.server.isEmpty()) {
        *error =
            QStringLiteral("no mail server is set (setting ") + QLatin1String(kServer) + QLatin1Char(')');
        return false;
    }
    // With nothing to read, a wrong recipient can be told to the caller directly, and before the
    // message is counted against any limit.
    if (attachment.isEmpty() && !needsAddressBook(recipients)) {
        const QStringList to = resolveRecipients(recipients, {}, error);
        if (to.isEmpty())
            return false;
        if (!admits(o.asker, what, macro))
            return true;
        o.order = ++m_lastId;
        // admits only checks the limits; the counting is done here, and undone by ended,
        // dropAskedBy or stationEnding.
        if (o.asker != ScriptAsking::kNobody)
            ++m_scriptWaiting[o.asker];
        send(std::move(o), to);
        return true;
    }
    if (!admits(o.asker, what, macro))
        return true;
    const quint64 id = ++m_lastId;
    o.order = id;
    if (o.asker != ScriptAsking::kNobody)
        ++m_scriptWaiting[o.asker];
    // A path that is not empty marks the message as waiting for the book; onBookRead clears it.
    if (needsAddressBook(recipients))
        o.bookPath = addressBookPath();
    if (!attachment.isEmpty()) {
        FileService::ReadOptions whole;
        whole.wholeOnly = true;
        // A ticket other than 0 marks the message as waiting for its attachment. The answer finds
        // the message by id in m_looking, which is filled only below, so it has to arrive after
        // this call has returned.
        o.attachmentTicket = m_station.files().read(
            attachment, kMaxAttachmentBytes, m_lookTimeMs, this,
            [this, id](const FileService::Answer& a) { onAttachmentRead(id, a); }, whole);
    }
    // Copied because `o` is moved away on the next line.
    const QString bookPath = o.bookPath;
    m_looking.emplace(id, std::move(o));
    if (!bookPath.isEmpty()) {
        // Must come before the entry is touched: m_bookLooks[bookPath] would create it, and
        // lookAtBook would then take a read to be in flight and start none.
        lookAtBook(bookPath);
        m_bookLooks[bookPath].messages.push_back(id);
    }
    return true;
}

// Checks the limit of the asking script run first, then the one for the whole station. It changes
// no waiting count, so a refused message needs no call of ended.
bool MailSystem::admits(ScriptAsking::Run asker, const QString& what, const QString& macro) {
    Monitor& monitor = m_station.monitor();
    if (asker != ScriptAsking::kNobody && m_scriptWaiting.value(asker) >= kMaxWaitingPerScriptRun) {
        // Refusals of one run are counted, and only the first and those for which the counter
        // returns a total are said. A macro asking in a loop so does not flood the monitor.
        const RefusedCounts::Refusal r = m_refused.count(asker);
        QString said;
        if (r.first)
            said = QStringLiteral("The script has %1 e-mails waiting: those it asks for beyond are not sent")
                       .arg(kMaxWaitingPerScriptRun);
        else if (r.soFar > 0)
            said = QStringLiteral("%1 e-mails not sent so far: the script has %2 waiting")
                       .arg(r.soFar)
                       .arg(kMaxWaitingPerScriptRun);
        if (!said.isEmpty())
            monitor.MonitorAdditem(QStringLiteral("Warning **"), QString(), macro, monitor.nowStamp(), said,
                                   QString(), QString(), QString(), QString());
        return false;
    }
    if (waiting() < kMaxWaiting)
        return true;
    // A server that never answers: the first refusal is said as it comes,
    // the rest are counted and said together.
    if (m_fullRefusals.isActive()) {
        ++m_fullRefused;
    } else {
        // While the timer runs, further refusals only add to m_fullRefused; sayFullRefusals tells
        // them together when it fires.
        sayNotSent(what, macro, QStringLiteral("%1 e-mails are waiting to be sent").arg(kMaxWaiting));
        m_fullRefusals.start();
    }
    return false;
}

// If nothing was refused during the interval the timer stays off, so the next refusal is again
// said at once. With six refusals in one interval, the first is said alone and then "5 more".
void MailSystem::sayFullRefusals() {
    if (m_fullRefused == 0)
        return;
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                           (m_fullRefused == 1
                                ? QStringLiteral("1 more e-mail was not sent: ")
                                : QStringLiteral("%1 more e-mails were not sent: ").arg(m_fullRefused)) +
                               QStringLiteral("%1 e-mails were waiting to be sent").arg(kMaxWaiting),
                           QString(), QString(), QString(), QString());
    m_fullRefused = 0;
    // Refusals may go on: the next count is said after as long again.
    if (!m_ending)
        m_fullRefusals.start();
}

void MailSystem::ended(ScriptAsking::Run asker) {
    if (asker == ScriptAsking::kNobody)
        return;
    const auto it = m_scriptWaiting.find(asker);
    // Entries that reach zero are removed, so the map holds only runs that still have mail
    // waiting.
    if (it != m_scriptWaiting.end() && --*it <= 0)
        m_scriptWaiting.erase(it);
}

qsizetype MailSystem::dropAskedBy(ScriptAsking::Run run) {
    if (run == ScriptAsking::kNobody)
        return 0;
    qsizetype dropped = m_ready.takeBack(run);
    // The ids are collected first because erasing from the map inside the loop over it would
    // invalidate the loop's iterator.
    std::vector<quint64> looking;
    for (const auto& [id, o] : m_looking) {
        if (o.asker == run)
            looking.push_back(id);
    }
    for (const quint64 id : looking) {
        const auto it = m_looking.find(id);
        // Moved out before the erase, since forgetLooks still needs its ticket and book path.
        const Outgoing o = std::move(it->second);
        m_looking.erase(it);
        forgetLooks(id, o);
    }
    dropped += qsizetype(looking.size());
    // The one on the wire goes on: it is the server's now.
    const auto it = m_scriptWaiting.find(run);
    // Subtracts all dropped messages together. If a run has 3 waiting and one of them is on the
    // wire, 2 are dropped and 1 stays counted until onFinished calls ended.
    if (it != m_scriptWaiting.end() && (*it -= dropped) <= 0)
        m_scriptWaiting.erase(it);
    return dropped;
}

// A look at the book already in flight serves whoever asks meanwhile: it
// ends within its bound, which began before theirs would have.
void MailSystem::lookAtBook(const QString& path) {
    if (m_bookLooks.contains(path))
        return;
    // This entry is what the test above finds. onBookRead takes it out again, so a later request
    // reads the file anew and sees its changes.
    m_bookLooks[path].ticket =
        m_station.files().read(path, kMaxAddressBookBytes, m_lookTimeMs, this,
                               [this, path](const FileService::Answer& a) { onBookRead(path, a); });
}

namespace {

QString lookFailure(const QString& file, const QString& path, const FileService::Answer& answer) {
    // A reading that failed for the station's own reasons (its reader gone
    // or dying, tried twice) says nothing against the file.
    if (answer.passing)
        return QStringLiteral("reading ") + file + QLatin1Char(' ') + literal::shownPath(path) +
               QStringLiteral(" failed in the station: ") + answer.error;
    return file + QLatin1Char(' ') + literal::shownPath(path) + QStringLiteral(" could not be read: ") +
           answer.error;
}

// What the dialog says of a book's reading. The file service says a folder, a
// pipe or a device "is not a file", and opens none of them.
AddressBookReading bookReading(const FileService::Answer& answer, const QList<MailContact>& contacts) {
    using Outcome = FileService::Answer::Outcome;
    AddressBookReading r;
    r.bound = MailSystem::kMaxAddressBookBytes;
    if (answer.ok()) {
        r.contacts = contacts;
        r.bytes = answer.bytes.size();
        r.cut = answer.more;
    } else if (answer.outcome == Outcome::Missing) {
        r.outcome = AddressBookReading::Outcome::Missing;
    } else if (answer.outcome == Outcome::Failed && answer.error == QLatin1String("is not a file")) {
        // Recognised by the wording alone: if the file service's text changes, such a path is
        // reported as Unreadable instead.
        r.outcome = AddressBookReading::Outcome::NotAFile;
    } else {
        r.outcome = AddressBookReading::Outcome::Unreadable;
        r.why = answer.error;
    }
    return r;
}

} // namespace

void MailSystem::onBookRead(const QString& path, const FileService::Answer& answer) {
    // Taken out before anyone is served, so that a request made meanwhile starts a fresh read and
    // forgetLooks finds no finished read to drop.
    const BookLook look = m_bookLooks.take(path);
    QString error;
    QList<MailContact> contacts;
    if (answer.ok()) {
        contacts = parseAddressBook(answer.bytes, answer.more);
        if (answer.more)
            m_station.AddDebug(QStringLiteral("mail: the address book %1 was read only as far as %2 bytes")
                                   .arg(literal::shownPath(path))
                                   .arg(kMaxAddressBookBytes));
    } else {
        error = lookFailure(QStringLiteral("the address book"), path, answer);
        m_station.AddDebug(QStringLiteral("mail: ") + error);
    }
    // A dialog says why a book gave no names.
    const AddressBookReading reading = bookReading(answer, contacts);
    for (const QPointer<QObject>& d : look.dialogs) {
        // A dialog closed in the meantime leaves a null pointer, for which the cast gives null.
        if (auto* dialog = qobject_cast<AddressBookDialog*>(d.data()))
            dialog->showReading(reading);
    }
    for (const quint64 id : look.messages) {
        // The message may have left m_looking since it asked, for instance because its attachment
        // failed.
        const auto it = m_looking.find(id);
        if (it == m_looking.end())
            continue;
        if (!error.isEmpty()) {
            failLooking(id, error);
            continue;
        }
        it->second.book = contacts;
        // The empty path is what sendWhenLooked takes as "book is in", so it is cleared before the
        // call.
        it->second.bookPath.clear();
        sendWhenLooked(id);
    }
}

void MailSystem::onAttachmentRead(quint64 id, const FileService::Answer& answer) {
    const auto it = m_looking.find(id);
    if (it == m_looking.end())
        return;
    Outgoing& o = it->second;
    // Cleared before any failure is handled, so forgetLooks does not drop a ticket that has
    // already been answered.
    o.attachmentTicket = 0;
    if (!answer.ok()) {
        failLooking(id, lookFailure(QStringLiteral("the attachment"), o.attachment, answer));
        return;
    }
    // More bytes than the limit means the message fails; a shortened attachment is not sent.
    if (answer.more) {
        failLooking(id, QStringLiteral("the attachment ") + literal::shownPath(o.attachment) +
                            QStringLiteral(" is larger than %1 MB").arg(kMaxAttachmentBytes / (1024 * 1024)));
        return;
    }
    o.attachmentData = answer.bytes;
    sendWhenLooked(id);
}

// Called after each of the two reads. With both pending, the first call returns here and the
// second one sends.
void MailSystem::sendWhenLooked(quint64 id) {
    const auto it = m_looking.find(id);
    if (it == m_looking.end() || !it->second.bookPath.isEmpty() || it->second.attachmentTicket != 0)
        return;
    Outgoing o = std::move(it->second);
    m_looking.erase(it);
    QString error;
    const QStringList to = resolveRecipients(o.recipients, o.book, &error);
    if (to.isEmpty()) {
        // It never reaches the sender, so onFinished will not uncount it.
        ended(o.asker);
        sayNotSent(o.what, o.macro, error);
        return;
    }
    send(std::move(o), to);
}

// Ends a message whose read failed: it leaves the map, its other read is given up, its run is
// uncounted, and only then is the failure told, so listeners find the state already settled.
void MailSystem::failLooking(quint64 id, const QString& error) {
    const auto it = m_looking.find(id);
    if (it == m_looking.end())
        return;
    const Outgoing o = std::move(it->second);
    m_looking.erase(it);
    forgetLooks(id, o);
    ended(o.asker);
    sayNotSent(o.what, o.macro, error);
}

void MailSystem::forgetLooks(quint64 id, const Outgoing& o) {
    // What it still waits for is wanted by nobody else.
    if (o.attachmentTicket != 0)
        m_station.files().drop(o.attachmentTicket);
    if (!o.bookPath.isEmpty()) {
        const auto look = m_bookLooks.find(o.bookPath);
        if (look != m_bookLooks.end()) {
            // Takes back only this message's interest; the read itself goes on if others still
            // wait for the same book.
            std::erase(look->messages, id);
            releaseBookLook(o.bookPath);
        }
    }
}

void MailSystem::releaseBookLook(const QString& path, const QObject* gone) {
    const auto look = m_bookLooks.find(path);
    if (look == m_bookLooks.end())
        return;
    // Removes pointers to dialogs already gone and the one being destroyed now, if given.
    look->dialogs.removeIf([gone](const QPointer<QObject>& d) { return d.isNull() || d.data() == gone; });
    if (!look->messages.empty() || !look->dialogs.isEmpty())
        return;
    // Reached only when no message and no dialog waits any more, so the read has no taker left.
    m_station.files().drop(look->ticket);
    m_bookLooks.erase(look);
}

void MailSystem::send(Outgoing o, const QStringList& to) {
    // Read before the next line moves `o`, as the order in which call arguments are evaluated is
    // not fixed.
    const ScriptAsking::Run asker = o.asker;
    m_ready.append(asker, Ready{std::move(o), to});
    sendNext();
}

void MailSystem::sendNext() {
    // A sender that fails at once answers within send(): the loop goes on here.
    if (m_sendingNext)
        return;
    m_sendingNext = true;
    // m_sending holds at most one message, so the next goes out only after onFinished has removed
    // the last.
    while (m_sending.empty() && !m_ready.isEmpty() && !m_ending) {
        const Ready r = m_ready.takeHead();
        MailMessage m;
        // The sender address is read from the settings now, whereas the account is the one noted
        // when the message was asked for.
        m.from = senderAddress();
        m.to = r.to;
        m.subject = r.o.subject;
        m.body = r.o.body;
        m.attachment = r.o.attachment;
        m.attachmentData = r.o.attachmentData;
        m_station.AddDebug(QStringLiteral("mail: sending ") + r.o.what + QStringLiteral(" to ") +
                           r.to.join(QLatin1String(", ")));
        // The tag is the message's own, so two of one name are told apart.
        const QString tag = QString::number(r.o.order);
        // Entered before send(), because an answer given from within it makes onFinished look for
        // this tag. The nested sendNext then returns at the guard and this loop carries on.
        m_sending[tag] = Sending{r.o.what, r.o.macro, r.o.asker};
        m_sender.send(r.o.account, m, tag);
    }
    m_sendingNext = false;
}

void MailSystem::sendTestMail(const SmtpAccount& account, const QString& from,
                              std::function<void(bool ok, const QString& text)> done) {
    // Even an immediate refusal reaches `done` through the event loop, so it is never called
    // before sendTestMail has returned.
    auto answer = [this, &done](bool ok, const QString& text) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done), ok, text] { done(ok, text); }, Qt::QueuedConnection);
    };
    if (account.server.trimmed().isEmpty()) {
        answer(false, QStringLiteral("no mail server is set"));
        return;
    }
    if (!isAddress(from)) {
        answer(false, QStringLiteral("the sender \"") + from + QStringLiteral("\" is not an address"));
        return;
    }
    MailMessage m;
    m.from = from;
    // The mail goes to its own sender, so one address is enough for the test.
    m.to = QStringList{from};
    m.subject = QStringLiteral("Lumaroth test mail");
    m.body = QStringLiteral("This test mail was sent by the Lumaroth station on ") +
             QHostInfo::localHostName() + QStringLiteral(" to check its mail settings.");
    // The tag carries the recipient for the answer.
    const QString tag = QString::number(++m_testCount) + QLatin1Char(' ') + from;
    // The running number keeps two tests to the same address apart, and the entry is made before
    // sending for an answer that comes at once.
    m_testsWaiting[tag] = std::move(done);
    m_station.AddDebug(QStringLiteral("mail: sending a test mail to ") + from);
    m_testSender.send(account, m, tag);
}

// A store that cannot be read returns false with the error. A name that does not exist is only
// traced and returns true, so the caller sees no failure.
bool MailSystem::emailthis(const QString& EmailName, const QString& macro, QString* error) {
    QString readError;
    const std::optional<EmailStore::Email> email = store().find(EmailName, &readError);
    if (!email) {
        if (!readError.isEmpty()) {
            *error = readError;
            return false;
        }
        m_station.AddDebug(QStringLiteral("emailthis: no e-mail named ") + EmailName);
        return true;
    }
    return sendMessage(email->Receipients, email->Subject, email->Message, QString(),
                       QStringLiteral("\"") + email->EmailName + QStringLiteral("\""), error, macro);
}

void MailSystem::onFinished(const QString& tag, bool ok, const QString& error) {
    const auto it = m_sending.find(tag);
    // A tag no longer known, as after stationEnding has emptied the map, is ignored.
    if (it == m_sending.end())
        return;
    const Sending s = std::move(it->second);
    // Must happen before sendNext, which starts nothing while m_sending has an entry.
    m_sending.erase(it);
    ended(s.asker);
    if (!ok)
        sayNotSent(s.what, s.macro, error);
    else
        m_station.AddDebug(QStringLiteral("mail: ") + s.what + QStringLiteral(" sent"));
    sendNext();
    if (ok)
        emit mailSent(s.what);
}

// Gives one failed message its monitor entry, such as: E-mail "Report" of macro "Night" was not
// sent, with the reason. It also emits mailFailed, so callers must have finished changing the
// maps.
void MailSystem::sayNotSent(const QString& what, const QString& macro, const QString& error) {
    const QString asked =
        macro.isEmpty() ? QString() : QStringLiteral(" of macro \"") + macro + QLatin1Char('"');
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), macro, monitor.nowStamp(),
                           QStringLiteral("E-mail ") + what + asked + QStringLiteral(" was not sent: ") +
                               error,
                           QString(), QString(), QString(), QString());
    emit mailFailed(what, error);
}

void MailSystem::stationEnding() {
    if (m_ending)
        return;
    // Set first: it makes sendMessage refuse, keeps sendNext from starting another message and
    // stops sayFullRefusals from restarting its timer. A second call, as from the destructor,
    // returns above.
    m_ending = true;
    m_fullRefusals.stop();
    sayFullRefusals();
    m_station.files().dropAll(this);
    m_sender.dropAll();
    m_bookLooks.clear();
    // The maps are emptied before anything is reported, so a listener of mailFailed finds no
    // message still listed.
    const std::map<quint64, Outgoing> looking = std::exchange(m_looking, {});
    const std::map<QString, Sending> sending = std::exchange(m_sending, {});
    const QList<Ready> ready = m_ready.inTurnOrder();
    m_ready.clear();
    m_scriptWaiting.clear();
    // Counts messages waiting for a read, on the wire and in the queue: 2, 1 and 4 are told as "7
    // e-mails were not sent".
    const qsizetype unsent = qsizetype(looking.size() + sending.size()) + ready.size();
    const QString why = QStringLiteral("the station shut down");
    if (unsent == 1) {
        // One is said by its name, as any e-mail not sent.
        if (!looking.empty())
            sayNotSent(looking.begin()->second.what, looking.begin()->second.macro, why);
        else if (!sending.empty())
            sayNotSent(sending.begin()->second.what, sending.begin()->second.macro, why);
        else
            sayNotSent(ready.constFirst().o.what, ready.constFirst().o.macro, why);
        return;
    }
    // However many wait (a server that never answered), one entry says them.
    if (unsent > 1) {
        Monitor& monitor = m_station.monitor();
        monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                               QStringLiteral("%1 e-mails were not sent: ").arg(unsent) + why, QString(),
                               QString(), QString(), QString());
    }
}

void MailSystem::pickRecipient(QWidget* parent, std::function<void(const QString&)> chosen) {
    const QString path = addressBookPath();
    auto* dialog = new AddressBookDialog(path, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AddressBookDialog::recipientChosen, this,
            [chosen = std::move(chosen)](const QString& recipient) {
                if (chosen)
                    chosen(recipient);
            });
    // open() returns at once, so the dialog is already visible while the book is being read and is
    // filled later by showReading.
    dialog->open();
    if (m_ending) {
        AddressBookReading unread;
        unread.outcome = AddressBookReading::Outcome::Unreadable;
        unread.why = QStringLiteral("the station is shutting down");
        dialog->showReading(unread);
        return;
    }
    lookAtBook(path);
    // Only after lookAtBook, as in sendMessage: creating the entry first would keep the read from
    // starting.
    m_bookLooks[path].dialogs.append(dialog);
    // A dialog closed before the book is in no longer waits for it.
    connect(dialog, &QObject::destroyed, this, [this, path](QObject* gone) { releaseBookLook(path, gone); });
}

EmailForm* MailSystem::emailForm(QWidget* owner) {
    // While a form exists it is returned as it is, and the `owner` of a later call is not used.
    if (!m_emailForm) {
        m_emailForm = new EmailForm(*this, owner);
        m_emailForm->setAttribute(Qt::WA_DeleteOnClose);
    }
    return m_emailForm;
}

void MailSystem::showEmailForm(QWidget* owner) {
    EmailForm* form = emailForm(owner);
    form->show();
    form->raise();
    form->activateWindow();
}

EmailStore MailSystem::store() const {
    return EmailStore(m_station.MainDb());
}
