#pragma once

#include <QString>

class Station;

// Brings the main database up to the schema the station expects; every step
// runs at every start and changes nothing on a current database.
class SchemaUpgrade {
public:
    explicit SchemaUpgrade(Station& station);
    void BringDatabaseUptoDate();

    static QString lockedText() {
        return QStringLiteral(
            "The Database is currently locked and can not be editted. Someone, or some other "
            "application may have it open.");
    }

private:
    Station& m_station;
};
