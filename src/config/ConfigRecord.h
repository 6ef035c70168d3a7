#pragma once

#include "core/ConfigFormSettings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QSqlDatabase;

// One flag of the live settings as the window shows it (a check box) and
// stores it (a field of the Config row).
struct ConfigFlag {
    int ConfigFormSettings::*flag;
    const char* name;    // the check box
    const char* caption; // its text
    const char* field;   // the Config field
};

inline constexpr int kMenuFlagCount = 15;
inline constexpr int kComponentFlagCount = 9;
extern const ConfigFlag kMenuFlags[kMenuFlagCount];
extern const ConfigFlag kComponentFlags[kComponentFlagCount];
extern const ConfigFlag kEditButtonsFlag;

// The button versions the station offers, in the order they are listed.
inline constexpr int kButtonVersionCount = 5;
inline constexpr int kButtonVersions[kButtonVersionCount] = {4, 8, 12, 18, 24};

using FieldValues = QList<QPair<QString, QVariant>>;

// Sets the fields of the table's first row, or inserts a row with them when
// the table has none. On failure `error` gets the database's reason.
bool storeFirstRow(const QSqlDatabase& db, const QString& table, const FieldValues& fields, QString* error);

// What the pages hold beyond the live settings when the Config row is stored.
struct ConfigEntries {
    int buttonversion = 0; // 0: no version chosen, the stored one stays
    bool enableMonitorLog = false;
    QString monitorLogMaxRecords;
    QString loadFromMonitorLog;
    bool enableSensorLog = false;
    QString sensorLogMaxRecords;
    QString releaserate;
    double timezone = 0; // the computer's offset, whatever the page shows
};

// The Config row's fields, in the order they are written.
FieldValues configFields(const ConfigFormSettings& settings, const ConfigEntries& entries);

// The comms page as the Comms row keeps it.
struct CommsEntries {
    QString comport; // a numbered port's number, any other device's path; empty: none
    QString baud1;
    QString databits1;
    QString parity1;
    QString stopbits1;
    bool useTCP = false;
    QString hostname;
    QString secondaryhostname;
    bool usb = false;
    bool redirector = false;
    QString usbdelay;
};

// Updates the Comms row; false with the reason in `failure`.
bool writeComms(const QSqlDatabase& db, const CommsEntries& entries, QString* failure);

// A dotted IPv4 address with parts 1-254, 0-254, 0-254, 1-254.
bool isValidIPQuad(const QString& ip);

// The release rate text kept within 50 to 300 ms.
QString releaseRateWithinBounds(const QString& text);
