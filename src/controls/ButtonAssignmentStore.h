#pragma once

#include "controls/EventStore.h"

#include <QColor>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// The tables Buttons and ButtonMultiState as the button assignment editor
// changes them: a button's base assignment (the first row of its position)
// and its multi-state rules.
class ButtonAssignmentStore {
public:
    // The button-face colour a new rule and a reset button take.
    static constexpr qint64 kButtonFace = 0x8000000F;

    // One rule as the editor's grid lists it.
    struct Rule {
        qint64 id = 0;
        QString trigger;
        QString label;
        QString macro;
        QVariant colour;
    };

    struct RuleInput {
        int button = 0;
        QString label;
        // Stored only together.
        std::optional<int> area;
        std::optional<int> preset;
        std::optional<qint64> customCode;
        qint64 macro = 0;
        qint64 colour = kButtonFace;
    };

    enum class AddResult {
        Added,
        // The button already has a rule for that trigger.
        Duplicate,
        Failed,
    };

    // What a rule listens for, as the grid shows it: "Area 3(Lobby) to
    // Preset5(Full)", "Area 3 to Preset 5", "Custom Code: Door".
    static QString triggerText(const QVariant& area, const QVariant& preset, const QString& areaName,
                               const QString& presetName, const QString& customCodeName);
    // A colour as a stored value: red in the low byte, then green and blue.
    static qint64 storedColour(const QColor& colour);

    explicit ButtonAssignmentStore(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    // One entry per macro name, standing for the newest macro of that name.
    QList<NamedKey> macros(QString* error = nullptr) const;
    QList<Rule> rules(int button, QString* error = nullptr) const;

    AddResult addRule(const RuleInput& rule, QString* error = nullptr);
    bool deleteRule(qint64 id, QString* error = nullptr);

    // Writes the base assignment of `button`: the first row of its position,
    // added when there is none (`existed` says which). A hidden button gets
    // only its flag; otherwise the label, the macro when one is given (an
    // existing row keeps its macro otherwise) and the flag cleared.
    bool saveButton(int button, const QString& label, std::optional<qint64> macro, bool hidden,
                    bool* existed = nullptr, QString* error = nullptr);
    // Forgets the button's assignment and every rule of it, together.
    bool deleteButton(int button, QString* error = nullptr);

private:
    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
