#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <array>

// The load curves of lamp types: the measured points (table LampProperties)
// and the load at every whole percentage between the lowest and the highest
// point, found by straight lines (table LampInterpolations).
class LampCurves {
public:
    explicit LampCurves(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    // The chart takes 106 values: index 0, then the loads from index 1.
    static constexpr int kChartValues = 106;
    using ChartValues = std::array<float, kChartValues>;

    struct Point {
        // As the table holds them.
        QVariant percentage;
        QVariant load;
    };
    struct Interpolated {
        int percentage = 0;
        double load = 0;
    };

    // Descending by percentage.
    QList<Point> points(qint64 lamp) const;
    // Gives a lamp type without points the point (0 %, 0); true when it was stored.
    bool storeFirstPoint(qint64 lamp, QString* error = nullptr);

    enum class Result { Stored, OutOfRange, Failed };
    // Stores the point (the load of a level the type has already is
    // replaced) and rebuilds the curve, in one transaction. Levels run from
    // 0 to 100 %.
    Result enterPoint(qint64 lamp, double percentage, double load, QString* error = nullptr);
    bool deletePoint(qint64 lamp, const QVariant& percentage, QString* error = nullptr);

    // The curve, one load per percentage, ascending.
    QList<Interpolated> interpolations(qint64 lamp) const;
    static ChartValues chartValues(const QList<Interpolated>& curve);

private:
    bool rebuild(qint64 lamp, QString* error);

    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
