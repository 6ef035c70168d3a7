#pragma once

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

class QThread;
class Station;

// Where the booking database is and how to log in: the settings Docketry*.
struct DocketrySettings {
    QString driver = QStringLiteral("QODBC");
    QString database;
    QString user;
    QString password;
    QString building;
    int loginTimeoutSeconds = 2;
};

// A booking of a room as the booking database holds it.
struct DocketryBooking {
    QString room;
    // AIR_DATE read as "YYYY/MM/DD"; invalid when it is not.
    QDate date;
    // AIR_ON and AIR_OFF as times of day; none when empty or unreadable.
    std::optional<QTime> on;
    std::optional<QTime> off;
    QString description;
};

// What one piece of work found, handed from its thread to the station's.
struct DocketryAnswer {
    quint64 serial = 0;
    // Empty when the work was done.
    QString error;
    QStringList rooms;
    std::optional<DocketryBooking> next;
    QList<DocketryBooking> bookings;
};
Q_DECLARE_METATYPE(DocketryAnswer)

// The booking database, read on threads of its own: a server that stops
// answering holds only the work asked of it, never the station. Each piece of
// work opens a connection of its own on its thread, reads, and closes it
// there, and hands plain values back. One piece runs at a time; one asked
// meanwhile waits its turn, a later one of the same kind taking its place.
// A piece that has not answered within its bound is given up: it is said once
// and its answer, should one come, is dropped; until it ends, no other work
// starts, so minutes of a stuck database never pile up behind it.
class DocketryDatabase : public QObject {
    Q_OBJECT
public:
    // The driver's own bound on each request to the booking database, where
    // the driver has one (an ODBC server's requests, a locked SQLite file).
    static constexpr int kQueryTimeoutSeconds = 10;
    // How long the station waits for a piece of work (the open and its query)
    // to answer before it gives the work up.
    static constexpr int kAnswerWaitMs = 15000;
    // At shutdown work under way is given this long to end, then left to end
    // on its own.
    static constexpr int kStopWaitMs = 100;

    enum class Work { Rooms, NextBooking, Bookings };
    Q_ENUM(Work)

    explicit DocketryDatabase(QObject* parent = nullptr);
    ~DocketryDatabase() override;

    static DocketrySettings readSettings(Station& station);
    // The driver's connection options: a short login timeout and a bound on
    // each request for a server (an unreachable one must not hold the work
    // up), read-only and a bounded wait for a lock for a file.
    static QString connectOptions(const DocketrySettings& settings);
    // A time of day as the booking database gives it: a date-time of the
    // driver or ISO text.
    static std::optional<QTime> timeOfDay(const QVariant& value);

    // Each asks for a piece of work and returns at once; false, and nothing
    // asked, while work given up still holds the database.
    // The rooms of the site, in the order the database returns them.
    bool readRooms(const DocketrySettings& settings);
    // The first booking of `room` at the site on `today` or later.
    bool readNextBooking(const DocketrySettings& settings, const QString& room, const QDate& today);
    // The bookings of the site on `today` and the days either side, for the
    // check of `minute`.
    bool readBookings(const DocketrySettings& settings, const QDate& today, qint64 minute);

    // Nothing under way and nothing waiting.
    bool idle() const;
    // Work given up has not ended yet.
    bool held() const { return m_held; }
    // How long a piece of work may take before it is given up.
    void setAnswerWaitMs(int ms) { m_answerWaitMs = ms; }
    int answerWaitMs() const { return m_answerWaitMs; }

    // Threads of this kind not yet ended and freed, in the whole process:
    // work let go at shutdown ends on its own.
    static int threadsAlive();

signals:
    void roomsRead(const QStringList& rooms);
    // `booking` is empty when the room has none today or later.
    void nextBookingRead(const QString& room, const std::optional<DocketryBooking>& booking);
    void bookingsRead(qint64 minute, const QList<DocketryBooking>& bookings);
    // The work was not done: the database did not open or its query failed.
    // The reason never holds the login.
    void failed(DocketryDatabase::Work work, const QString& reason);
    // The work did not answer within its bound and has been given up; until
    // it ends, nothing else is asked of the database.
    void givenUp(DocketryDatabase::Work work, const QString& reason);

    // From a worker's thread; queued to this object's.
    void answered(const DocketryAnswer& answer);

private:
    struct Request {
        Work work = Work::Rooms;
        DocketrySettings settings;
        QString room;
        QDate today;
        qint64 minute = 0;
    };
    struct Job;

    bool ask(Request request);
    void startNext();
    void onAnswered(const DocketryAnswer& answer);
    void giveUp();
    void reap();
    static DocketryAnswer run(const Request& request);

    std::optional<Request> m_waiting[3];
    std::optional<Request> m_running;
    quint64 m_serial = 0;
    QThread* m_thread = nullptr;
    std::shared_ptr<Job> m_job;
    QTimer m_answerTimer;
    int m_answerWaitMs = kAnswerWaitMs;
    bool m_held = false;
};
