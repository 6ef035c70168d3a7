#include "planview/PlanIcons.h"

#include "planview/PictureDrawer.h"

#include "core/LiteralText.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kIconMemoryBytes = qint64(planpicture::kIconMemoryMB) << 20;

} // namespace

PlanIcons::PlanIcons(PictureDrawer& drawer, QObject* parent)
    : QObject(parent), m_drawer(drawer), m_steady(drawer.reaper().clock()),
      m_steadyMs([clock = &m_steady] { return clock->nowMs(); }) {
    m_retryTimer.setObjectName(QStringLiteral("IconRetryTimer"));
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PlanIcons::retryTimer_Timer);
    // A clock a test sets ends the pauses it moves past, as time does.
    connect(&m_steady, &SteadyClock::moved, this, [this] {
        if (!m_paused.empty() && m_paused.begin()->first <= now())
            retryTimer_Timer();
    });
    connect(&m_drawer, &PictureDrawer::unstuck, this, &PlanIcons::askStuckAgain);
}

void PlanIcons::ask(const QString& path, Entry& entry, PictureDrawer::Turn turn,
                    std::optional<planpicture::FileStamp> ifChanged) {
    // An icon larger than the room the icons shown leave when its turn comes
    // is not sent: its size is enough.
    entry.ticket = m_drawer.draw(
        path, planpicture::Kind::Icon, turn, this,
        [this, path](const planpicture::Read& drawn) { take(path, drawn); },
        [this, path] { return kIconMemoryBytes - shownBytes(path); }, ifChanged);
}

void PlanIcons::take(const QString& path, const planpicture::Read& drawn) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    Entry& e = it.value();
    e.ticket = 0;
    const bool lookInPause = e.lookInPause;
    e.lookInPause = false;
    if (drawn.passing) {
        // Nothing is known of the file: what is kept of it stands, its stamp
        // too. A kept icon is asked for again at its next showing; one not
        // kept pauses. A look made during the pause that is refused leaves
        // the pause as it is: it tried no drawing, or one of a file changed
        // since, which starts no new step but is the step's one try. Held
        // back by its share (no room there, or what it holds does not
        // answer), an icon waits for its share, not for a timer: that says
        // nothing of the icon.
        e.stuck = drawn.stuck;
        e.stuckOn = drawn.stuckOn;
        e.looked = drawn.stamp.has_value();
        if (lookInPause && !drawn.stuck)
            e.triedInStep = true;
        const bool said = drawn.error == e.passing;
        e.passing = drawn.error;
        // A kept icon of a file that has changed since pauses as one never drawn.
        const bool replaced = drawn.stamp && e.stamp && *drawn.stamp != *e.stamp;
        if ((e.image.isNull() || replaced) && !drawn.stuck) {
            // The looks of its pause ask by what this try found; one that
            // found nothing (held at its look at the file) leaves none.
            e.refusedStamp = drawn.stamp;
            if (!lookInPause || !e.pausedUntil)
                pause(path, e);
        }
        if (!said)
            emit refused(path, drawn.error);
        reportPastBudgetSoon();
        return;
    }
    if (drawn.unchanged && lookInPause) {
        // The file is as the refused try found it: its pause goes on, or,
        // should it have ended meanwhile, it is asked again now.
        if (!e.pausedUntil && e.shownBy > 0)
            askFor(path, e, true);
        reportPastBudgetSoon();
        return;
    }
    if (e.pausedUntil) {
        endPause(path, e);
        scheduleRetry();
    }
    e.pauses = 0;
    e.refusedStamp.reset();
    e.passing.clear();
    e.stuck = false;
    e.stuckOn.clear();
    e.looked = false;
    if (drawn.stamp)
        e.stamp = drawn.stamp;
    if (drawn.unchanged) {
        // What was drawn, or refused, before stands; the last answer may be this one.
        reportPastBudgetSoon();
        return;
    }
    m_keptBytes -= e.bytes();
    e.image = QImage();
    e.sized = QImage();
    const QString refusedBefore = e.bad ? e.refusal : QString();
    e.refusal.clear();
    if (drawn.withoutRoom.isValid()) {
        e.bad = false;
        e.pastBudget = qint64(drawn.withoutRoom.width()) * drawn.withoutRoom.height() * 4;
        emit arrived(path);
        reportPastBudgetSoon();
        return;
    }
    if (!drawn.ok()) {
        e.bad = true;
        e.refusal = drawn.error;
        // Refused again for the same reason, it is said once.
        if (drawn.error != refusedBefore)
            emit refused(path, drawn.error);
        reportPastBudgetSoon();
        return;
    }
    e.bad = false;
    const qint64 bytes = drawn.image.sizeInBytes();
    const bool room = makeRoom(bytes, path);
    // Letting others go moves entries about: this one is found again.
    Entry& taken = m_entries[path];
    if (room) {
        taken.pastBudget = 0;
        taken.image = drawn.image;
        m_keptBytes += bytes;
    } else {
        taken.pastBudget = bytes;
    }
    emit arrived(path);
    reportPastBudgetSoon();
}

qint64 PlanIcons::shownBytes(const QString& except) const {
    qint64 bytes = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it.value().shownBy > 0 && it.key() != except)
            bytes += it.value().bytes();
    return bytes;
}

bool PlanIcons::makeRoom(qint64 bytes, const QString& except) {
    if (shownBytes(except) + bytes > kIconMemoryBytes)
        return false;
    while (m_keptBytes + bytes > kIconMemoryBytes) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            const Entry& e = it.value();
            if (e.shownBy == 0 && !e.image.isNull() && it.key() != except &&
                (oldest == m_entries.end() || e.lastShown < oldest.value().lastShown))
                oldest = it;
        }
        if (oldest == m_entries.end())
            return false;
        m_keptBytes -= oldest.value().bytes();
        m_entries.erase(oldest); // drawn again when next shown
    }
    return true;
}

void PlanIcons::letGo(const QString& path) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    Entry& e = it.value();
    // Nobody shows it: a drawing under way finishes its try, and its answer
    // counts; one not begun is not drawn.
    if (--e.shownBy <= 0)
        release(e);
}

void PlanIcons::release(Entry& e) {
    if (e.ticket == 0)
        return;
    if (m_drawer.release(e.ticket))
        return;
    e.ticket = 0;
    e.lookInPause = false;
    reportPastBudgetSoon();
}

void PlanIcons::drop(Entry& e) {
    if (e.ticket == 0)
        return;
    m_drawer.drop(e.ticket);
    e.ticket = 0;
    e.lookInPause = false;
    reportPastBudgetSoon();
}

std::optional<QImage> PlanIcons::show(int indicator, const QString& path) {
    const QString before = m_shown.value(indicator);
    if (before != path) {
        if (path.isEmpty())
            m_shown.remove(indicator);
        else
            m_shown.insert(indicator, path);
    }
    if (path.isEmpty()) {
        if (before != path)
            letGo(before);
        return std::nullopt;
    }
    auto it = m_entries.find(path);
    const bool fresh = it == m_entries.end();
    if (fresh)
        it = m_entries.insert(path, Entry());
    if (before != path) {
        ++it.value().shownBy;
        // After taking the new one: dropping a drawing changes no entry.
        letGo(before);
        it = m_entries.find(path);
    }
    Entry& e = it.value();
    e.lastShown = ++m_clock;
    // A look already asked for, or a drawing, serves every indicator that shows the file.
    if (e.ticket == 0)
        askFor(path, e);
    if (e.image.isNull())
        return std::nullopt;
    return e.image;
}

void PlanIcons::askFor(const QString& path, Entry& e, bool again) {
    if (e.stuck) {
        // Asked again when its share has room (askStuckAgain), not at each
        // showing; should that word have passed it by, a showing finds the room.
        if (m_drawer.heldBack(path, e.stuckOn))
            return;
        e.stuck = false;
    }
    if (e.pausedUntil) {
        if (*e.pausedUntil > now()) {
            // One look, answered without drawing while the file is as the
            // refused try found it; none when that try did not say. A file
            // that has changed is drawn by it, once per step of the pause
            // however often it changes or is shown: within its first time,
            // without a second try.
            if (e.refusedStamp && !e.triedInStep) {
                e.lookInPause = true;
                ask(path, e, PictureDrawer::Turn::Retry, e.refusedStamp);
            }
            return;
        }
        endPause(path, e);
        scheduleRetry();
    }
    // A look whether a kept file has changed, and what a pause held back,
    // wait until every icon asked for now has had its turn.
    if (!e.image.isNull() || e.bad) {
        // Whatever it shows meanwhile (a drawing, its colour) stays until the
        // answer. One whose tries have failed has one try, within its first time.
        ask(path, e, e.pauses > 0 ? PictureDrawer::Turn::Retry : PictureDrawer::Turn::Check, e.stamp);
    } else if (e.pastBudget == 0 || shownBytes(path) + e.pastBudget <= kIconMemoryBytes) {
        // Never drawn, dropped before it was, let go of, refused for what
        // befell its drawing, or past the budget: past it, asked again only
        // once the icons shown leave room for it. One whose tries have failed
        // is tried once more within its first time: a failure grows its
        // pause, never costs a second, longer try each time.
        ask(path, e,
            e.pauses > 0 ? PictureDrawer::Turn::Retry
                         : (again ? PictureDrawer::Turn::Check : PictureDrawer::Turn::ViewIcon));
    } else {
        reportPastBudgetSoon();
    }
}

void PlanIcons::askStuckAgain(const QStringList& mounts) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& e = it.value();
        // Room where its try lacked it: asked again if shown, else at its
        // next showing. A pause for its own failures goes on, and a place
        // freed elsewhere changes nothing.
        if (!e.stuck || !(e.stuckOn.isEmpty() || mounts.contains(e.stuckOn)))
            continue;
        e.stuck = false;
        if (e.shownBy > 0 && e.ticket == 0)
            askFor(it.key(), e, true);
    }
}

void PlanIcons::pause(const QString& path, Entry& e) {
    endPause(path, e);
    e.triedInStep = false;
    e.pauses = std::min(e.pauses + 1, 32);
    qint64 ms = m_firstPauseMs;
    for (int step = 1; step < e.pauses && ms < m_longestPauseMs; ++step)
        ms *= 2;
    e.pausedUntil = now() + std::min<qint64>(ms, m_longestPauseMs);
    m_paused.emplace(*e.pausedUntil, path);
    scheduleRetry();
}

void PlanIcons::endPause(const QString& path, Entry& e) {
    e.triedInStep = false;
    if (!e.pausedUntil)
        return;
    m_paused.erase({*e.pausedUntil, path});
    e.pausedUntil.reset();
}

void PlanIcons::scheduleRetry() {
    if (m_paused.empty()) {
        m_retryTimer.stop();
        return;
    }
    const qint64 wait = m_paused.begin()->first - now();
    m_retryTimer.start(int(std::clamp<qint64>(wait, 0, std::numeric_limits<int>::max())));
}

void PlanIcons::retryTimer_Timer() {
    const qint64 t = now();
    // Those that no indicator shows are asked at their next showing.
    while (!m_paused.empty() && m_paused.begin()->first <= t) {
        const QString path = m_paused.begin()->second;
        m_paused.erase(m_paused.begin());
        auto it = m_entries.find(path);
        if (it == m_entries.end())
            continue;
        Entry& e = it.value();
        e.pausedUntil.reset();
        // A look under way asks again once it is answered.
        if (e.shownBy > 0 && e.ticket == 0)
            askFor(path, e, true);
    }
    scheduleRetry();
}

void PlanIcons::forget(int indicator) {
    show(indicator, QString());
}

void PlanIcons::forgetAll() {
    m_shown.clear();
    for (Entry& e : m_entries) {
        e.shownBy = 0;
        drop(e);
    }
    m_pastBudgetSaid.clear();
}

QImage PlanIcons::atSize(const QString& path, QSize size) {
    auto it = m_entries.find(path);
    if (it == m_entries.end() || it.value().image.isNull())
        return QImage();
    if (size == it.value().image.size())
        return it.value().image;
    if (it.value().sized.size() == size)
        return it.value().sized;
    // One size besides its own: an icon is shown at one size at a time.
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    const qint64 before = it.value().sized.sizeInBytes();
    if (size.isEmpty() || shownBytes(path) + it.value().image.sizeInBytes() + bytes > kIconMemoryBytes ||
        !makeRoom(bytes - before, path))
        return QImage();
    Entry& e = m_entries[path]; // found again: making room moves entries about
    m_keptBytes -= before;
    e.sized = e.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_keptBytes += e.sized.sizeInBytes();
    return e.sized;
}

std::optional<QImage> PlanIcons::kept(const QString& path) const {
    const auto it = m_entries.constFind(path);
    if (it == m_entries.cend() || it.value().image.isNull())
        return std::nullopt;
    return it.value().image;
}

void PlanIcons::dropPending() {
    for (Entry& e : m_entries)
        drop(e);
}

QString PlanIcons::refusalTrace(const QString& path, const QString& why) const {
    const auto it = m_entries.constFind(path);
    const Entry* e = it == m_entries.cend() ? nullptr : &it.value();
    const bool kept = e && !e->image.isNull();
    QString text;
    if (kept && !e->looked)
        text = QStringLiteral("Plan view icon not looked at again, the one drawn before is shown: ");
    else if (kept)
        text = QStringLiteral("Plan view icon not drawn again, the one drawn before is shown: ");
    else
        text = QStringLiteral("Plan view icon not loaded, its colour is shown: ");
    text += path + QStringLiteral(" (") + why + QLatin1Char(')');
    if (!e || e->bad)
        return text;
    QStringList again;
    if (e->pausedUntil)
        again << QStringLiteral("in %1 s").arg((std::max<qint64>(0, *e->pausedUntil - now()) + 999) / 1000);
    if (e->stuck)
        again << (e->stuckOn.isEmpty()
                      ? QStringLiteral("once drawing is no longer stuck")
                      : QStringLiteral("when %1 has room").arg(literal::shownPath(e->stuckOn)));
    if (again.isEmpty() && kept)
        again << QStringLiteral("at its next showing");
    if (!again.isEmpty())
        text += QStringLiteral("; asked again ") + again.join(QStringLiteral(" or "));
    return text;
}

int PlanIcons::drawing() const {
    int n = 0;
    for (const Entry& e : m_entries)
        n += e.ticket != 0 ? 1 : 0;
    return n;
}

void PlanIcons::reportPastBudgetSoon() {
    // A whole recolouring asks for its icons first; what did not fit is said once for all.
    if (m_reportScheduled)
        return;
    m_reportScheduled = true;
    QMetaObject::invokeMethod(this, &PlanIcons::reportPastBudget, Qt::QueuedConnection);
}

void PlanIcons::reportPastBudget() {
    m_reportScheduled = false;
    if (drawing() > 0)
        return; // said once the last drawing asked for is done
    int count = 0;
    bool news = false;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry& e = it.value();
        if (e.shownBy == 0 || e.pastBudget == 0 || !e.image.isNull() || e.bad)
            continue;
        ++count;
        if (!m_pastBudgetSaid.contains(it.key())) {
            m_pastBudgetSaid.insert(it.key());
            news = true;
        }
    }
    if (news)
        emit pastBudget(count);
}
