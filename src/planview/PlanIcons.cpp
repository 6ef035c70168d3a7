#include "planview/PlanIcons.h"

#include "planview/PictureDrawer.h"

namespace {

constexpr qint64 kIconMemoryBytes = qint64(planpicture::kIconMemoryMB) << 20;

} // namespace

PlanIcons::PlanIcons(PictureDrawer& drawer, QObject* parent) : QObject(parent), m_drawer(drawer) {
    connect(&m_drawer, &PictureDrawer::unstuck, this, &PlanIcons::askStuckAgain);
}

void PlanIcons::ask(const QString& path, Entry& entry, bool check) {
    // A look whether a kept file has changed waits until every icon asked
    // for now has had its turn.
    const PictureDrawer::Turn turn = check ? PictureDrawer::Turn::Check : PictureDrawer::Turn::ViewIcon;
    const std::optional<planpicture::FileStamp> ifChanged = check ? entry.stamp : std::nullopt;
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
    if (drawn.passing) {
        // Nothing is known of the file: what is kept of it stands, its stamp
        // too, and it is asked for again at its next showing.
        e.stuck = drawn.stuck;
        const bool said = drawn.error == e.passing;
        e.passing = drawn.error;
        if (!said)
            emit refused(path, drawn.error);
        reportPastBudgetSoon();
        return;
    }
    e.passing.clear();
    e.stuck = false;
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
    // Nobody shows it: its drawing is not wanted, whichever try it is.
    if (--e.shownBy <= 0)
        drop(e);
}

void PlanIcons::drop(Entry& e) {
    if (e.ticket == 0)
        return;
    m_drawer.drop(e.ticket);
    e.ticket = 0;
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

void PlanIcons::askFor(const QString& path, Entry& e) {
    if (!e.image.isNull() || e.bad) {
        // Whatever it shows meanwhile (a drawing, its colour) stays until the answer.
        ask(path, e, true);
    } else if (e.pastBudget == 0 || shownBytes(path) + e.pastBudget <= kIconMemoryBytes) {
        // Never drawn, dropped before it was, let go of, refused for what
        // befell its drawing, or past the budget: past it, asked again only
        // once the icons shown leave room for it.
        ask(path, e);
    } else {
        reportPastBudgetSoon();
    }
}

void PlanIcons::askStuckAgain() {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        Entry& e = it.value();
        if (e.stuck && e.shownBy > 0 && e.ticket == 0)
            askFor(it.key(), e);
    }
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
