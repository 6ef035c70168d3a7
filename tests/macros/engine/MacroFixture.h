#pragma once

// Rows of the macro tables for tests, written into a main database built from
// the blank template.

#include "core/Packet.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace macrofix {

inline qint64 insert(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    return insertBound(db, sql, values);
}

inline qint64 addMacro(const QSqlDatabase& db, const QString& name, bool enabled = true) {
    return insert(db, QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, ?, 0)"),
                  {name, enabled ? 1 : 0});
}

// A step whose one field is set; `field` is one of the step columns.
inline qint64 addStep(const QSqlDatabase& db, qint64 macroId, const QString& field, const QVariant& value,
                      const QString& comment = QString()) {
    return insert(
        db,
        QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1, Description) VALUES (?, ?, ?)").arg(field),
        {macroId, value, comment});
}

inline qint64 addComment(const QSqlDatabase& db, qint64 macroId, const QString& comment) {
    return insert(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Description) VALUES (?, ?)"),
                  {macroId, comment});
}

inline qint64 addDelay(const QSqlDatabase& db, qint64 macroId, double seconds) {
    return addStep(db, macroId, QStringLiteral("Delay"), seconds);
}

// A preset step of area `area`, preset 1, with its ready message.
inline QByteArray presetPacket(int area, int bank = 0) {
    return packet::make(0x1C, quint8(area), 0x32, 0x00, 0x00, quint8(bank), 0xFF);
}

inline qint64 addLighting(const QSqlDatabase& db, qint64 macroId, const QByteArray& rs232) {
    const qint64 dyn =
        insert(db,
               QStringLiteral("INSERT INTO Dynalite (Area, Preset, Channel, Level, Fade, DynaliteRS232) "
                              "VALUES (?, 1, NULL, NULL, 1, ?)"),
               {int(quint8(rs232.at(1))), rs232});
    return addStep(db, macroId, QStringLiteral("Dynalite_ID"), dyn);
}

// A channel step as the macro store keeps it: its row (with the percentage, NULL for none) and
// the message stored beside it.
inline qint64 addChannelLevel(const QSqlDatabase& db, qint64 macroId, int channel, const QVariant& percent,
                              const QByteArray& rs232) {
    const qint64 dyn = insert(db,
                              QStringLiteral("INSERT INTO Dynalite (Area, Preset, Channel, Level, Fade, "
                                             "DynaliteRS232) VALUES (?, NULL, ?, ?, 1, ?)"),
                              {int(quint8(rs232.at(1))), channel, percent, rs232});
    return addStep(db, macroId, QStringLiteral("Dynalite_ID"), dyn);
}

inline qint64 addCustomCode(const QSqlDatabase& db, const QString& name, const QByteArray& rs232) {
    return insert(
        db,
        QStringLiteral(
            "INSERT INTO CustomCodes (CustomCodeName, CustomCode, CustomCodeRS232) VALUES (?, ?, ?)"),
        {name, packet::RS232HexText(rs232), rs232});
}

// An event: a macro run when an area reaches a preset, or a custom code is heard.
inline qint64 addEvent(const QSqlDatabase& db, const QString& name, const QVariant& area,
                       const QVariant& preset, qint64 macro, const QVariant& code) {
    return insert(db,
                  QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID, CustomCode_ID) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  {name, area, preset, macro, code});
}

inline qint64 addLightBoxLevel(const QSqlDatabase& db, const QByteArray& rs232) {
    return insert(db,
                  QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                 "ChannelLevelDesc, StrandelRS232) VALUES (1, 128, 'half', ?)"),
                  {rs232});
}

inline qint64 addEmail(const QSqlDatabase& db, const QString& name) {
    return insert(
        db,
        QStringLiteral(
            "INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES (?, 'a@b', 's', 'm')"),
        {name});
}

inline qint64 addWav(const QSqlDatabase& db, const QString& path) {
    return insert(db, QStringLiteral("INSERT INTO WAVfiles (WAVFile) VALUES (?)"), {path});
}

inline QVariant enabledOf(const QSqlDatabase& db, const QString& name) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT Enabled FROM Macros WHERE Macro = ?"));
    q.addBindValue(name);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

} // namespace macrofix
