#pragma once

#include "planview/PictureDrawer.h"
#include "planview/PlanPicture.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <set>
#include <utility>

// The icons the colour rules show, each file drawn at its own size by the
// drawing process and kept for the indicators that show it. What is kept is
// bounded as a whole (planpicture::kIconMemoryMB): an icon no indicator shows
// is let go first, the least recently shown first, and drawn again when it is
// next shown. An icon that comes when the icons shown take the room is not
// kept; its indicators show their colour, and pastBudget() tells once how
// many do. Nothing waits for an icon: one not drawn yet is asked for, and
// arrived() tells when it is there; one that no indicator shows any more
// before it is drawn is not drawn (it is asked for again when next shown).
// Each showing has the drawing process look at the file again, and draw it
// again only if it has changed (what was drawn before is shown meanwhile);
// a look or a drawing already asked for serves every indicator that shows
// the file. A file refused for what it holds is drawn again only once it has
// changed; its indicators show their colour. A refusal for what befell the
// drawing (PictureDrawer: a process that died or ran out of time, the
// drawing program missing, drawing stuck) leaves what was kept of the file
// as it was. A kept icon is looked at again at its next showing. One with
// no icon kept (never drawn, or refused for what it held before) shows its
// colour and pauses: a drawing that never finishes would otherwise take a
// whole try at every showing. So does a kept icon whose file has been
// replaced by one whose drawing was refused so: the one drawn before is
// shown meanwhile. An icon is asked again when its pause is over
// (kFirstPauseMs, doubled at each such refusal in a row up to
// kLongestPauseMs). Meanwhile each showing only has the drawing process
// look whether the file is still as the refused try found it, when that try
// said; a file changed since is drawn by that look, once per step of the
// pause however often it changes or is shown, and within its first time.
// An icon held back by its share (drawing stuck there, or no room there
// within its time) does not pause for a time: nothing is asked for it until
// a place frees there (PictureDrawer::unstuck), and a place freed on another
// share changes nothing. A drawing under way whose icon no indicator shows
// any more is let finish its try (never a second one), and its answer counts
// as ever: a colour shown meanwhile does not make a drawing that never
// finishes start over at the next showing. The pauses are timed by the
// drawing's steady clock (ProcessReaper::clock()), which tests set.
// Whether a file has changed is what the drawing process says: the station
// never looks at an icon file itself.
class PlanIcons : public QObject {
    Q_OBJECT
public:
    // The pause of an icon refused for what befell its drawing: the first,
    // and the longest that doubling it comes to.
    static constexpr int kFirstPauseMs = 30 * 1000;
    static constexpr int kLongestPauseMs = 10 * 60 * 1000;

    explicit PlanIcons(PictureDrawer& drawer, QObject* parent = nullptr);

    // Another clock than the drawing's, in ms, for a test that times the
    // pauses alone and asks again by retryTimer_Timer().
    void setSteadyClock(std::function<qint64()> msecs) { m_steadyMs = std::move(msecs); }
    // Other pauses than kFirstPauseMs and kLongestPauseMs (tests).
    void setPauses(int firstMs, int longestMs) {
        m_firstPauseMs = firstMs;
        m_longestPauseMs = longestMs;
    }
    // The work of IconRetryTimer, which runs when the first pause is over:
    // the icons whose pauses are over are asked again if an indicator shows
    // them, and at their next showing if none does.
    void retryTimer_Timer();

    // Indicator n shows the icon of `path` from now on (empty: none). The
    // icon when it is kept; none while it is being drawn (it is asked for
    // here), when it cannot be drawn, or when there is no room for it. The
    // file is looked at again unless a look or drawing of it is under way,
    // or it pauses and its refused try did not say what the file was.
    std::optional<QImage> show(int indicator, const QString& path);
    // Indicator n is gone; so are all of them.
    void forget(int indicator);
    void forgetAll();
    // The icon of a file when it is kept.
    std::optional<QImage> kept(const QString& path) const;
    // The kept icon of a file at `size` (of a screen's own pixels): made
    // once, smoothly, and kept with it within the budget (one size besides
    // its own); none when the file's icon is not kept or there is no room.
    QImage atSize(const QString& path, QSize size);
    // Forgets the drawings asked for and not done yet; they are asked for again at their next use.
    void dropPending();
    // Icons asked for and not drawn yet.
    int drawing() const;
    // The trace line for a refusal said by refused(): what is shown, and
    // when the file is asked again.
    QString refusalTrace(const QString& path, const QString& why) const;
    // The bytes of the icons kept.
    qint64 keptBytes() const { return m_keptBytes; }

signals:
    // The drawing of a file is done: kept() has the icon, or none when it found no room.
    void arrived(const QString& path);
    // A drawing or look was refused; kept() says whether the icon drawn
    // before stands. Refused again for the same reason, it is said once.
    void refused(const QString& path, const QString& why);
    // `count` icons that indicators show are not kept for want of room; said
    // once the drawings asked for are done, and again only when others join them.
    void pastBudget(int count);

private:
    struct Entry {
        QImage image;
        QImage sized; // the image at the size it is shown, when not its own
        qint64 bytes() const { return image.sizeInBytes() + sized.sizeInBytes(); }
        quint64 ticket = 0;    // being drawn
        int shownBy = 0;       // indicators that show it
        quint64 lastShown = 0; // when an indicator was last given it
        bool bad = false;      // the file was refused for what it holds
        qint64 pastBudget = 0; // the bytes it took when there was no room for it
        QString refusal;       // why the file was refused
        QString passing;       // why the last try was refused for what befell it
        bool stuck = false;    // ... as drawing was stuck, or found no room: it waits for its share
        QString stuckOn;       // ... on this mount; empty: everywhere
        bool looked = false;   // the last refused try said what the file was
        // What the file was when what is known of it was drawn.
        std::optional<planpicture::FileStamp> stamp;
        // No icon kept, and refused for what befell its drawing: not asked
        // again before this moment of the steady clock.
        std::optional<qint64> pausedUntil;
        int pauses = 0; // such refusals in a row
        // What the last refused try said the file was; none when it did not say.
        std::optional<planpicture::FileStamp> refusedStamp;
        bool lookInPause = false; // what is asked is a look made during its pause
        bool triedInStep = false; // a look of this step of its pause drew a changed file
    };
    // Asks for the drawing of a file, in `turn`; with `ifChanged`, only if
    // the file is no longer as that says.
    void ask(const QString& path, Entry& entry, PictureDrawer::Turn turn,
             std::optional<planpicture::FileStamp> ifChanged = std::nullopt);
    // What a showing asks for, when nothing is asked yet; `again`: what its
    // pause or drawing stuck held back, which waits for what is shown anew.
    void askFor(const QString& path, Entry& entry, bool again = false);
    // A share of `mounts` has room again: the icons held back there, or
    // everywhere, are asked again.
    void askStuckAgain(const QStringList& mounts);
    // The icon's pause starts, one step longer than the one before.
    void pause(const QString& path, Entry& entry);
    void endPause(const QString& path, Entry& entry);
    // Sets IconRetryTimer for the first pause to end.
    void scheduleRetry();
    qint64 now() const { return m_steadyMs(); }
    // An indicator lets the icon of `path` go; the last one drops its drawing.
    void letGo(const QString& path);
    void drop(Entry& entry);
    // Nobody needs its drawing now: one under way is let finish its try.
    void release(Entry& entry);
    void take(const QString& path, const planpicture::Read& drawn);
    // The bytes that icons shown by indicators hold, one file left out.
    qint64 shownBytes(const QString& except) const;
    // Lets go of icons no indicator shows, the least recently shown first,
    // until `bytes` more fit; false when they cannot.
    bool makeRoom(qint64 bytes, const QString& except);
    void reportPastBudgetSoon();
    void reportPastBudget();

    PictureDrawer& m_drawer;
    // The drawing's clock, which tests set, unless a test gives its own.
    SteadyClock& m_steady;
    std::function<qint64()> m_steadyMs;
    int m_firstPauseMs = kFirstPauseMs;
    int m_longestPauseMs = kLongestPauseMs;
    // The icons that pause, by when their pauses end.
    std::set<std::pair<qint64, QString>> m_paused;
    QTimer m_retryTimer{this};
    QHash<QString, Entry> m_entries;
    QHash<int, QString> m_shown; // indicator -> the file it shows
    qint64 m_keptBytes = 0;
    quint64 m_clock = 0;
    // The files past the budget said since the indicators were last forgotten.
    QSet<QString> m_pastBudgetSaid;
    bool m_reportScheduled = false;
};
