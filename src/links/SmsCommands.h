#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class SharedTables;

// Reading the text messages that reach the SMS gateway: who may command,
// who may be answered, what a text asks for and the texts of the replies.
// Plain functions over the main database; the modem window does the talking.
namespace sms {

// The longest reply part the list replies build, in characters.
constexpr int kPartLength = 159;
// The most messages one list reply sends.
constexpr int kMaxParts = 20;

// A phone number less one leading "+" and surrounding blanks.
QString plainNumber(const QString& number);

// Whether a sender is on the comma-separated list of numbers allowed to
// command the station. Numbers are compared less one leading "+"; an empty
// list allows nobody.
bool senderAllowed(const QString& sender, const QString& allowedList);

// The number a reply may go to (digits only, 1 to 20 of them, less one
// leading "+"), or nothing: a sender that is not a plain number is never
// written into a modem command.
std::optional<QString> replyNumber(const QString& sender);

// A name as it may stand in a reply: every control character removed.
QString replyName(const QString& name);

// The parts of a list reply: "Your Choices Are:" and the names, each followed
// by "," and CR, in parts of at most 159 characters (one longer name makes a
// longer part), the last part without its final "," and CR; the macro list
// ends with ".". A list needing more than 20 parts gives 19 and then "...".
QStringList listReplyParts(const QStringList& names, bool macroList);

// The rooms offered by SMS: every area with a preset named "on", by name.
QStringList roomNames(const QSqlDatabase& db, QString* error = nullptr);
// Every macro, in the order of the table.
QStringList macroNames(const QSqlDatabase& db, QString* error = nullptr);
// The status reply of an area from its current preset.
QString statusReply(const QSqlDatabase& db, const SharedTables& tables, int area);

// One form of command the interpreter understands, as the SMS window lists it.
struct CommandHelp {
    QString form;
    QString meaning;
};
// Every form of command understood, in the order the interpreter tries them.
QList<CommandHelp> commandHelp();

// What a command asks the station to do. Each may be left empty.
struct Actions {
    std::function<void(int area, int preset)> goAreaPreset;
    std::function<void(const QString& macro)> runMacro;
    std::function<void(const QString& number)> sendListofRooms;
    std::function<void(const QString& number)> sendListofMacros;
    std::function<void(const QString& number, int area)> sendAreaStatus;
    std::function<void(const QString& number)> sendError;
    // A monitor warning ("Warning **").
    std::function<void(const QString& text)> warn;
};

// Reads one message text from a sender and acts on it. `allowedSenders` is the
// setting's comma-separated list.
void interpret(const QSqlDatabase& db, const QString& sender, const QString& text,
               const QString& allowedSenders, const Actions& actions);

} // namespace sms
