#pragma once

#include "planview/PlanPicture.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class PictureDrawer;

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
// as it was, and the file is asked for again at its next showing, or as soon
// as drawing is no longer stuck when that was why. Whether a file has changed
// is what the drawing process says: the station never looks at an icon file
// itself.
class PlanIcons : public QObject {
    Q_OBJECT
public:
    explicit PlanIcons(PictureDrawer& drawer, QObject* parent = nullptr);

    // Indicator n shows the icon of `path` from now on (empty: none). The
    // icon when it is kept; none while it is being drawn (it is asked for
    // here), when it cannot be drawn, or when there is no room for it. The
    // file is looked at again unless a look or drawing of it is under way.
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
        bool stuck = false;    // ... as drawing was stuck
        // What the file was when what is known of it was drawn.
        std::optional<planpicture::FileStamp> stamp;
    };
    // Asks for the drawing of a file; `check`: only if it has changed since
    // it was drawn.
    void ask(const QString& path, Entry& entry, bool check = false);
    // What a showing asks for, when nothing is asked yet.
    void askFor(const QString& path, Entry& entry);
    // Drawing goes on: the icons shown that were refused as it was stuck are asked again.
    void askStuckAgain();
    // An indicator lets the icon of `path` go; the last one drops its drawing.
    void letGo(const QString& path);
    void drop(Entry& entry);
    void take(const QString& path, const planpicture::Read& drawn);
    // The bytes that icons shown by indicators hold, one file left out.
    qint64 shownBytes(const QString& except) const;
    // Lets go of icons no indicator shows, the least recently shown first,
    // until `bytes` more fit; false when they cannot.
    bool makeRoom(qint64 bytes, const QString& except);
    void reportPastBudgetSoon();
    void reportPastBudget();

    PictureDrawer& m_drawer;
    QHash<QString, Entry> m_entries;
    QHash<int, QString> m_shown; // indicator -> the file it shows
    qint64 m_keptBytes = 0;
    quint64 m_clock = 0;
    // The files past the budget said since the indicators were last forgotten.
    QSet<QString> m_pastBudgetSaid;
    bool m_reportScheduled = false;
};
