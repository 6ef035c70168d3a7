#pragma once

#include "core/AnswerQueue.h"
#include "core/ProcessReaper.h"
#include "picturedraw/PictureBounds.h"
#include "planview/PlanPicture.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <array>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// Has plan pictures and indicator icons drawn by drawing processes (the
// program lumaroth-picturedraw beside the station's executable), and hands
// each result back on the event loop. Nothing waits for a drawing: whoever
// asks is called back once it is done.
//
// Requests take their turn by what they are for, and within a turn in the
// order asked. At most picturedraw::kDrawingProcesses processes draw at once:
// the first draws pictures only, so that a picture never waits behind an
// icon; the others take whatever comes next, so that an icon that takes its
// whole time holds up its own process and no other. A drawing that takes
// longer than its time, or a process that runs out of its address space or
// dies, refuses that request with the reason; an icon refused for its time
// is first tried once more, in the last turn (Turn::SecondTry), with the
// longer time. Dropping a request that is being drawn ends its process.
//
// A process is ended through the reaper (ProcessReaper), which the station's
// file service shares: its place takes the next process once it has ended,
// or once the reaper has let it go of, as the kernel holds it (a file on a
// share that stopped answering). What such processes hold is refused, as
// drawing is stuck reading files (Read::stuck): the file one still reads,
// the files of a share on which too many of them wait, everything while too
// many wait in all. A drawing process says which mount it goes to for a
// file before it looks there, the file's links followed as the kernel
// follows them, and goes on only once that share has room for it: it waits
// with its time bound stopped, goes on as soon as a place there frees
// (whoever's process freed it) with its whole time before it, and is
// refused "waiting for room on" the share, as stuck there, when it finds no
// room within as long as its time. unstuck() tells when a share has room
// again or a process let go of there has ended, and that share's mounts.
//
// Every answer is handed out on the event loop on its own, never within a
// signal of a drawing process, so that whoever asked may do what it likes
// in its callback, turning the event loop included.
//
// A refusal says whether it is for the file (what it holds, what drawing it
// needs) or for what befell the drawing (Read::passing): a process that died,
// ran out of its time or spoke nonsense, a drawing program that is missing,
// drawing stuck. What was drawn of a file before stands over the latter.
class PictureDrawer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const planpicture::Read& result)>;

    // Whose drawing comes first: a lower turn before a higher one.
    enum class Turn {
        Operator = 0,  // what the operator asked for just now: a picture loaded by hand, an icon chosen
        ShownView = 1, // the picture of the view shown
        Setup = 2,     // the indicator setup's icons
        ViewIcon = 3,  // the icons of the view shown
        Check = 4,     // an icon kept, drawn again only if its file has changed
        // An icon asked again after a pause that its drawing's failures
        // earned it: tried once, within its first time, and never a second
        // time here (its pause grows instead).
        Retry = 5,
        SecondTry = 6, // an icon tried again after it ran out of time (the drawer's own)
    };

    // Processes are ended through `reaper`, which the station's readers and
    // drawers share; without one the drawer has its own.
    explicit PictureDrawer(ProcessReaper* reaper = nullptr, QObject* parent = nullptr);
    ~PictureDrawer() override;

    // The drawing program beside the station's own executable.
    static QString defaultProgram();
    void setProgram(const QString& program) { m_program = program; }
    QString program() const { return m_program; }
    // How long one drawing of a kind may take, from when its process is
    // ready to when its answer begins, before the process is ended
    // (picturedraw::kDrawSeconds, kIconDrawMs); an icon's second try may take
    // the second limit (kIconSecondTryMs).
    void setTimeLimitMs(planpicture::Kind kind, int ms) { m_timeLimitMs[index(kind)] = ms; }
    void setSecondTryLimitMs(int ms) { m_secondTryMs = ms; }
    int timeLimitMs(planpicture::Kind kind) const { return m_timeLimitMs[index(kind)]; }
    int timeLimitMs(planpicture::Kind kind, Turn turn) const;

    // Asks for the drawing of a picture file, after those asked before in
    // the same or an earlier turn. `done` is called once, on the event loop
    // and never within this call, unless the request is dropped or `context`
    // is destroyed first (which drops it). The ticket names the request for
    // drop(). A drawing whose image takes more bytes than `room` gives, asked
    // when its turn comes, comes without it: refused, with its size
    // (Read::withoutRoom). Without `room` any size is taken. With
    // `ifChanged`, the file is drawn only if it is no longer as that stamp
    // says; otherwise the answer is Read::unchanged. Every answer says what
    // the file was (Read::stamp) once the process has looked at it.
    using Room = std::function<qint64()>;
    quint64 draw(const QString& path, planpicture::Kind kind, Turn turn, QObject* context, Done done,
                 Room room = {}, std::optional<planpicture::FileStamp> ifChanged = std::nullopt);
    // Forgets a request: a waiting one is never drawn, and the drawing of
    // one being drawn is ended with its process.
    void drop(quint64 ticket);
    // Drops every request made for `context`.
    void dropAll(const QObject* context);
    // No longer needed now, though its answer may be later: a waiting request
    // is forgotten (false), one being drawn is let finish within the time of
    // the try under way, never tried a second time, and answered as ever
    // (true), as is one whose answer is on its way.
    bool release(quint64 ticket);

    // Requests not answered yet: those being drawn, and those whose answer is on its way, included.
    int pending() const;
    // The process that draws pictures; 0 when none runs.
    qint64 processId() const;
    // Every drawing process that runs, not counting those being ended.
    QList<qint64> processIds() const;
    // Drawing processes that exist, those ended and not yet let go of included.
    int processes() const;
    // Drawing processes started so far.
    int processesStarted() const { return m_started; }
    // Drawings under way: the process has said what the file is, and its
    // time runs until its answer begins.
    int drawingsUnderWay() const;
    // Drawings whose process waits for room on the share it goes to.
    int waitingForRoom() const;
    // Processes let go of while they had not ended after their kill, and
    // not ended yet (of every owner that shares the reaper).
    int processesLetGo() const { return m_reaper->letGo(); }
    // Nothing new is drawn while too many processes are held in the kernel.
    bool stuck() const { return m_reaper->stuck(); }
    // Whether what held back a drawing of `path` refused as stuck on
    // `stuckOn` (Read::stuckOn) still holds it back.
    bool heldBack(const QString& path, const QString& stuckOn) const {
        return m_reaper->refusal({path}) || !m_reaper->hasRoomOn(stuckOn);
    }
    ProcessReaper& reaper() { return *m_reaper; }

    // The signal that ends a drawing process (see ProcessReaper::setEndSignal).
    void setEndSignal(int signal) { m_reaper->setEndSignal(signal); }

signals:
    // A process let go of has ended: what was refused as drawing was stuck
    // on `mounts` (or everywhere) may be asked for again.
    void unstuck(const QStringList& mounts);

private:
    struct Request {
        quint64 ticket = 0;
        QString path;
        planpicture::Kind kind = planpicture::Kind::Picture;
        Turn turn = Turn::ShownView;
        Room room;
        qint64 roomBytes = -1; // when it was asked of a process; none: any
        std::optional<planpicture::FileStamp> ifChanged;
        const QObject* context = nullptr;
        QPointer<QObject> alive;
        Done done;
        bool released = false; // let finish its try, and no second one
        QString firstTry;      // why its first try ran out, when it waits for a second
    };
    // One drawing process's place: the request it draws and the answer
    // being read.
    struct Lane {
        explicit Lane(SteadyClock& clock) : timer(clock) {}
        bool picturesOnly = false;
        QProcess* process = nullptr;
        // Which process of the lane's this is: a signal of an earlier one,
        // or one that a later one took the address of, finds another number.
        quint64 serial = 0;
        bool ending = false;  // its last process is being ended, and holds its place
        bool ready = false;   // the process has said it is ready to draw
        bool sending = false; // it has drawn, and is sending the pixels
        std::optional<Request> current;
        std::optional<planpicture::FileStamp> stamp; // what the process said of the file
        quint64 work = 0;                            // the reaper's count of its process
        std::optional<QString> gate;                 // the mount it goes to, while it waits for room there
        bool looking = false;                        // let go on at least once for this drawing
        std::optional<picturedraw::Where> where;     // a word of where it goes, being read
        // The bound of the drawing, of the process's start, of the pixels'
        // coming, or of a wait for room.
        SteadyTimer timer;
        std::optional<picturedraw::Reply> reply;
        QByteArray text;
        QImage image;
        qint64 pixelBytes = 0;
    };

    static int index(planpicture::Kind kind) { return kind == planpicture::Kind::Icon ? 1 : 0; }
    void scheduleNext();
    void next();
    void start(Lane& lane);
    bool ensureProcess(Lane& lane, QString* why);
    void readReply(Lane& lane);
    // The process goes to `mount` for its file: on, once it has room; refused when held.
    void arrivedAt(Lane& lane, const QString& mount);
    // Why an answer's header cannot be taken; none when it can.
    std::optional<planpicture::Read> faultOf(const picturedraw::Reply& reply, const Request& request) const;
    void processFinished(Lane& lane, int exitCode, QProcess::ExitStatus status);
    void processError(Lane& lane, QProcess::ProcessError error);
    void timedOut(Lane& lane);
    // The drawing's time runs from when its process is ready until the
    // answer begins. Starting the process and sending the pixels of an
    // answer, work bounded by what the process is and by the image's bound,
    // may each take as long as a picture's drawing: a busy machine makes
    // them slow, and no file makes them longer.
    void startTimer(Lane& lane);
    // Answers the request being drawn and goes on with the next one.
    void finish(Lane& lane, const planpicture::Read& result);
    // Ends the process (a new one is started when next needed, once it has
    // ended or been let go of).
    void endProcess(Lane& lane);
    void watch(QObject* context);
    // Hands an answer out on the event loop.
    void answer(Request&& request, const planpicture::Read& result);

    QString m_program;
    std::array<int, 2> m_timeLimitMs{picturedraw::kDrawSeconds * 1000, picturedraw::kIconDrawMs};
    int m_secondTryMs = picturedraw::kIconSecondTryMs;
    std::array<std::unique_ptr<Lane>, picturedraw::kDrawingProcesses> m_lanes;
    // Waiting requests by turn, then by the order asked.
    std::map<std::pair<int, quint64>, Request> m_waiting;
    quint64 m_nextTicket = 0;
    bool m_nextScheduled = false;
    int m_started = 0;
    std::unique_ptr<ProcessReaper> m_ownReaper;
    ProcessReaper* m_reaper = nullptr;
    QHash<const QObject*, QMetaObject::Connection> m_watched;
    AnswerQueue<planpicture::Read> m_answers{this};
};
