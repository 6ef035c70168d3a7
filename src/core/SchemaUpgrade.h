#pragma once

class Station;

// Brings the main database up to the schema the station expects; every step
// runs at every start and changes nothing on a current database.
class SchemaUpgrade {
public:
    explicit SchemaUpgrade(Station& station);
    void BringDatabaseUptoDate();

private:
    Station& m_station;
};
