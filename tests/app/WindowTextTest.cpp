// Every window of the station, opened as the station opens it, shows each of
// its captions whole: labels, buttons, check boxes, options, tabs, column
// headers and the cells of its lists, and fits the smallest desktops
// operators use: 1366 x 768 at scale 1, and 1920 x 1080 at 1.5 (1280 x 720).
//
// Texts are as wide as the fonts a machine happens to have, so the check
// brings its own: each run draws with one of the font setups the desktops
// use (tests/support/FontSetup), whatever else the machine has installed.
//
// The scale factor and the fonts have to be set before the application
// starts, so the test runs this executable again with them and a
// desktop-sized offscreen screen; the child process is the probe below,
// which the parent's environment switches on.
#include "app/StationWindow.h"
#include "config/Configuration.h"
#include "controls/AreaNameForm.h"
#include "controls/ButtonPanel.h"
#include "controls/Lumaroth.h"
#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "core/Monitor.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/DebugForm.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WindowFit.h"
#include "devices/Devices.h"
#include "devices/Lamps.h"
#include "devices/LightBoxes.h"
#include "devices/RollCalls.h"
#include "devices/Sensors.h"
#include "links/DocketryInterfaceForm.h"
#include "links/ExternalLinks.h"
#include "links/SmsAndBookingLinks.h"
#include "macros/editor/MacroEditor.h"
#include "macros/editor/MacroForm.h"
#include "netlink/DirectControlForm.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "scheduler/ScheduleGroupsForm.h"
#include "scheduler/SchedulerWindows.h"
#include "scheduler/ShowSchedulesForm.h"
#include "support/EntriesWhole.h"
#include "support/FakeModem.h"
#include "support/FontSetup.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ScreenProbe.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Set in the child's environment to the scale it runs at.
constexpr char kProbeScale[] = "LUMAROTH_WINDOW_TEXT_SCALE";

// The plan view the probe's plan windows show.
constexpr qint32 kPlanViewId = 7;

// What a desktop's title bar takes above a window, which the offscreen
// screen does not draw (logical pixels, as the desktops draw theirs at 1.5).
constexpr int kTitleBar = 32;

// Names as long as their columns hold (50 characters), descriptions longer
// than their boxes, and captions of the length operators give panel buttons.
const QString kLobbyName = QStringLiteral("Ground Floor Lobby and Reception by Entrance Halls");
const QString kConferenceName = QStringLiteral("Conference Room West and Executive Boardroom Annex");
const QString kPresentationName = QStringLiteral("Presentation with Lectern Spotlights and Screen Up");
const QString kEveningName = QStringLiteral("Evening Reception with Dimmed Downlights and Stage");
const QString kDownlightsName = QStringLiteral("Downlights North Wall Rows One by Conference Table");
const QString kLightBoxDescription = QStringLiteral("Colour wheel and gobo rotator over stage left wing 1");
const QString kLampDescription = QStringLiteral("Halogen downlight 50 W 12 V dichroic narrow beam");
const QString kSensorDescription = QStringLiteral("Light Sensor on the Western Glazing of the Atriums");
const QString kRollCallName = QStringLiteral("Night Security Round");
const QString kRuleLabel = QStringLiteral("Ground Floor Lobby Evening Scene With Wall Washers");
const QString kLectureMacroName = QStringLiteral("Conference Room West Presentation and Lecture Mode");
const QString kRecipients = QStringLiteral("facilities.manager@example.com; duty.electrician@example.com");
// A stored e-mail as long as operators write them: five recipients of 40
// characters each, a subject of 60 and a message of several lines.
const QString kNightRecipients =
    QStringLiteral("facilities.manager.west.wing@example.com; duty.electrician.night.shift@example.com; "
                   "security.control.room.desk.b@example.com; building.services.level.four@example.com; "
                   "lighting.contractor.on.call1@example.com");
const QString kNightSubject = QStringLiteral("The night report of the lighting: all areas off, doors shut.");
const QString kNightMessage = QStringLiteral(
    "All areas are off.\nThe conference rooms were closed at 22:00 and the annex was dimmed to ten percent "
    "before the cleaners left.\nThe car park stays at its security level until the morning scene at 06:30.\n"
    "Nothing needs doing.");
// The day the schedule overview shows: the longest weekday name.
const QDate kWednesday(2026, 12, 16);
const QString kCaptions[] = {
    QStringLiteral("Ground Floor Lobby Evening"),
    QStringLiteral("All Off"),
    QStringLiteral("Conference Room Presentation"),
    QStringLiteral("Foyer On"),
    QStringLiteral("Atrium Night Cleaning"),
    QStringLiteral("Boardroom Meeting"),
    QStringLiteral("Car Park Security"),
    QStringLiteral("Reception Daytime"),
    QStringLiteral("Exterior Facade On"),
    QStringLiteral("Cafe Lunch Service"),
    QStringLiteral("Level Two Corridors"),
    QStringLiteral("Lecture Theatre Full"),
};

// The smallest screens operators use, at the scale each is used at.
struct ProbeRun {
    const char* fonts;
    const char* scale;
    int screenWidth;
    int screenHeight;
};

void PrintTo(const ProbeRun& run, std::ostream* os) {
    *os << run.fonts << " at " << run.scale << " on " << run.screenWidth << "x" << run.screenHeight;
}

// The lists of names whose columns take the width their names need, as far
// as the screen has room: one of them that cuts a name while its view or
// window has room to show more of it cuts it for nothing.
const QStringList kNameLists = {QStringLiteral("ButtonFlexGrid"), QStringLiteral("ListView"),
                                QStringLiteral("MasterDeviceListbox"), QStringLiteral("MacroDetailsTree"),
                                QStringLiteral("ChannelListBox")};

const ProbeRun kRuns[] = {
    {"dejavu", "1", 1366, 768},        {"dejavu", "1.5", 1920, 1080}, {"liberation", "1", 1366, 768},
    {"liberation", "1.5", 1920, 1080}, {"urw", "1", 1366, 768},       {"urw", "1.5", 1920, 1080},
};

QString where(const QWidget* w) {
    QString path = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        path += QLatin1Char(' ') + w->objectName();
    return path;
}

QString size(int w, int h) {
    return QStringLiteral("%1x%2").arg(w).arg(h);
}

// Text without its mnemonic marks, as it is drawn.
QString drawn(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool wraps(const QAbstractItemView* view) {
    if (auto* table = qobject_cast<const QTableView*>(view))
        return table->wordWrap();
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        return tree->wordWrap();
    if (auto* list = qobject_cast<const QListView*>(view))
        return list->wordWrap();
    return false;
}

bool inLayout(QLayout* layout, const QWidget* w) {
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || inLayout(item->layout(), w))
            return true;
    }
    return false;
}

// The part of a widget its parents leave in sight, in its own coordinates.
QRect inSight(const QWidget* w) {
    QRect seen = w->rect();
    QPoint offset(0, 0);
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        offset += p->pos();
        seen &= p->parentWidget()->rect().translated(-offset);
    }
    return seen;
}

// A widget placed by hand outside its parent is never in sight: a spare
// of the design, not a caption cut off.
bool placedOutOfSight(const QWidget* w) {
    return inSight(w).isEmpty() && w->parentWidget() && !inLayout(w->parentWidget()->layout(), w);
}

bool insideScrolledArea(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QScrollArea*>(p))
            return true;
    }
    return false;
}

// An entry of a list, or the text of a box or label (entry -1), as a window
// shows it.
struct ShownEntry {
    const char* objectName;
    int entry;
    QString text;
};

// Collects what a window cuts off.
class TextAudit {
public:
    QStringList faults;
    // Where to save a picture of each window and page, for a person to look at.
    QString grabs = qEnvironmentVariable("LUMAROTH_WINDOW_TEXT_GRABS");

    void window(QWidget* top, const QString& name) {
        const QRect screen = top->screen()->availableGeometry();
        const QRect frame = top->frameGeometry();
        if (frame.width() > screen.width() || frame.height() > screen.height())
            faults << QStringLiteral("%1: the window opens at %2, larger than the screen's %3")
                          .arg(name, size(frame.width(), frame.height()),
                               size(screen.width(), screen.height()));
        else if (frame.height() + kTitleBar > screen.height())
            faults << QStringLiteral("%1: the window opens %2 high, which with a desktop's title bar (%3) is "
                                     "more than the screen's %4")
                          .arg(name)
                          .arg(frame.height())
                          .arg(kTitleBar)
                          .arg(screen.height());
        else if (!screen.contains(frame))
            faults << QStringLiteral("%1: the window opens at %2+%3+%4, partly off the screen's %5")
                          .arg(name, size(frame.width(), frame.height()))
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(size(screen.width(), screen.height()));
        contents(top, name);
        buttonsInReach(top, name);
        tree(top, name);
        grab(top, name);
        // Every page of its tabs, each as the operator brings it forward.
        const QList<QTabWidget*> tabs = top->findChildren<QTabWidget*>();
        for (QTabWidget* tab : tabs) {
            if (!tab->isVisible())
                continue;
            const int shown = tab->currentIndex();
            for (int i = 0; i < tab->count(); ++i) {
                if (!tab->isTabVisible(i) || i == shown)
                    continue;
                tab->setCurrentIndex(i);
                settle();
                const QString page = name + QStringLiteral(" - ") + drawn(tab->tabText(i));
                tree(tab->widget(i), page);
                grab(top, page);
            }
            tab->setCurrentIndex(shown);
        }
    }

    // An area, preset or channel shows its number with its name, as the
    // station's other windows show it.
    void entries(QWidget* top, const QString& name, const std::vector<ShownEntry>& expected) {
        for (const ShownEntry& e : expected) {
            const QString object = QString::fromLatin1(e.objectName);
            QWidget* w = top->findChild<QWidget*>(object);
            QString shown;
            if (auto* combo = qobject_cast<QComboBox*>(w))
                shown = e.entry < 0 ? combo->currentText() : combo->itemText(e.entry);
            else if (auto* list = qobject_cast<QListWidget*>(w))
                shown = list->item(e.entry) ? list->item(e.entry)->text() : QString();
            else if (auto* label = qobject_cast<QLabel*>(w))
                shown = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                shown = edit->text();
            else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
                shown = spin->text();
            else {
                faults << QStringLiteral("%1: no %2").arg(name, object);
                continue;
            }
            if (shown != e.text)
                faults << QStringLiteral("%1: %2 entry %3 shows \"%4\", not \"%5\"")
                              .arg(name, object)
                              .arg(e.entry)
                              .arg(shown, e.text);
        }
    }

    // Every button of a window lies on the screen, where the operator can
    // press it.
    void buttonsInReach(QWidget* top, const QString& name) {
        const QRect screen = top->screen()->availableGeometry();
        for (QPushButton* button : top->findChildren<QPushButton*>()) {
            if (!button->isVisible() || button->window() != top || placedOutOfSight(button))
                continue;
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!screen.contains(at))
                faults << QStringLiteral("%1: %2 \"%3\" lies at %4+%5+%6, off the screen's %7")
                              .arg(name, where(button), drawn(button->text()), size(at.width(), at.height()))
                              .arg(at.x())
                              .arg(at.y())
                              .arg(size(screen.width(), screen.height()));
        }
    }

    // A window smaller than its layout's least size cuts what it holds
    // at its edges.
    void contents(QWidget* top, const QString& name) {
        QLayout* layout = top->layout();
        if (!layout)
            return;
        const QSize least = layout->totalMinimumSize();
        const int leastHeight =
            layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(top->width()) : least.height();
        if (top->width() < least.width() || top->height() < leastHeight)
            faults << QStringLiteral("%1: the window is %2, what it holds needs at least %3")
                          .arg(name, size(top->width(), top->height()), size(least.width(), leastHeight));
    }

    static void settle() {
        // Deferred layouts and header sizes run on posted events, and a
        // window widened for its content gets its new size from the window
        // system a turn or more later, which may lay it out anew: settled is
        // when the windows and what their layouts need have stopped changing
        // for a few turns, however many turns a loaded machine takes.
        const auto shapes = [] {
            QList<QRect> all;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible())
                    continue;
                all << w->geometry();
                if (QLayout* layout = w->layout())
                    all << QRect(QPoint(), layout->totalMinimumSize());
            }
            return all;
        };
        QDeadlineTimer deadline(3000);
        QList<QRect> last = shapes();
        for (int still = 0; still < 3 && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const QList<QRect> now = shapes();
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }

private:
    void grab(QWidget* top, QString name) {
        if (grabs.isEmpty())
            return;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]+")), QStringLiteral("_"));
        top->grab().save(QStringLiteral("%1/%2-%3.png").arg(grabs, qEnvironmentVariable(kProbeScale), name));
    }

    void tree(QWidget* root, const QString& name) {
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) {
            if (!w->isVisible() || w->window() != root->window() || placedOutOfSight(w))
                continue;
            check(w, name);
        }
    }

    void cut(const QString& name, const QWidget* w, const QString& text, const QString& how) {
        faults << QStringLiteral("%1: %2 \"%3\" %4").arg(name, where(w), text, how);
    }

    // A text widget must lie whole inside its window, under nothing else.
    void clipped(const QString& name, const QWidget* w, const QString& text) {
        covered(name, w, text);
        if (insideScrolledArea(w))
            return;
        const QRect seen = inSight(w);
        if (seen != w->rect())
            cut(name, w, text,
                QStringLiteral("shows %1 of its %2")
                    .arg(size(seen.width(), seen.height()), size(w->width(), w->height())));
    }

    // Another widget of the window drawn over a text hides it, or shows it
    // through where the other is see-through.
    void covered(const QString& name, const QWidget* w, const QString& text) {
        const QWidget* top = w->window();
        const QRect mine = QRect(w->mapTo(top, inSight(w).topLeft()), inSight(w).size());
        for (const QWidget* other : top->findChildren<QWidget*>()) {
            if (other == w || other->window() != top || !other->isVisible() || other->isAncestorOf(w) ||
                w->isAncestorOf(other) || !above(other, w))
                continue;
            const QRect seen = inSight(other);
            const QRect theirs = QRect(other->mapTo(top, seen.topLeft()), seen.size());
            const QRect both = mine & theirs;
            // Frames that touch share a pixel or two.
            if (both.width() > 2 && both.height() > 2) {
                cut(name, w, text, QStringLiteral("lies under %1").arg(where(other)));
                return;
            }
        }
    }

    // Whether `a` is drawn after `b`: siblings in the order of their parent's
    // children, others as their ancestors that are siblings.
    static bool above(const QWidget* a, const QWidget* b) {
        QList<const QWidget*> pathA, pathB;
        for (const QWidget* p = a; p; p = p->isWindow() ? nullptr : p->parentWidget())
            pathA.prepend(p);
        for (const QWidget* p = b; p; p = p->isWindow() ? nullptr : p->parentWidget())
            pathB.prepend(p);
        int i = 0;
        while (i < pathA.size() && i < pathB.size() && pathA[i] == pathB[i])
            ++i;
        if (i == 0 || i >= pathA.size() || i >= pathB.size())
            return false;
        const QObjectList& siblings = pathA[i - 1]->children();
        return siblings.indexOf(pathA[i]) > siblings.indexOf(pathB[i]);
    }

    void check(QWidget* w, const QString& name) {
        if (auto* label = qobject_cast<QLabel*>(w))
            return checkLabel(label, name);
        if (auto* button = qobject_cast<QPushButton*>(w))
            return checkPushButton(button, name);
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            return checkByHint(static_cast<QAbstractButton*>(w), name);
        if (auto* tool = qobject_cast<QToolButton*>(w)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly && tool->arrowType() == Qt::NoArrow &&
                !tool->text().isEmpty() && !qobject_cast<QTabBar*>(tool->parentWidget()))
                return checkByHint(tool, name);
            return;
        }
        if (auto* box = qobject_cast<QGroupBox*>(w))
            return checkGroupBox(box, name);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return checkLineEdit(edit, name);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return checkCombo(combo, name);
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            return checkSpinBox(spin, name);
        if (auto* bar = qobject_cast<QTabBar*>(w))
            return checkTabBar(bar, name);
        if (auto* header = qobject_cast<QHeaderView*>(w))
            return checkHeader(header, name);
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            return checkCells(view, name);
    }

    // A label shows its whole text; one that shows stored or received text
    // longer than its room shows its beginning, and the whole on hover.
    void checkLabel(QLabel* label, const QString& name) {
        const QString text = label->text();
        if (text.isEmpty() || label->pixmap().cacheKey() != 0)
            return;
        clipped(name, label, text);
        if (shownTip(label->toolTip()) == text)
            return;
        const QSize hint = label->sizeHint();
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            if (label->height() < need)
                cut(name, label, text,
                    QStringLiteral("is %1 high, its lines need %2").arg(label->height()).arg(need));
            return;
        }
        if ((label->width() < hint.width() || label->height() < hint.height()) && !linesFit(label))
            cut(name, label, text,
                QStringLiteral("is %1, its text needs %2")
                    .arg(size(label->width(), label->height()), size(hint.width(), hint.height())));
        // A one-line value in a frame many lines high.
        if (label->frameShape() != QFrame::NoFrame && !text.contains(QLatin1Char('\n')) &&
            label->height() > 2 * hint.height())
            cut(name, label, text,
                QStringLiteral("sits in a frame %1 high for a line of %2")
                    .arg(label->height())
                    .arg(hint.height()));
    }

    // A label of several lines holds its text broken into them, however
    // tightly.
    static bool linesFit(const QLabel* label) {
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        if (room.height() < 2 * label->fontMetrics().height())
            return false;
        // Line breaks at its end show nothing.
        QString text = label->text();
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        const QRect lines =
            label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWrapAnywhere, text);
        return lines.width() <= room.width() && lines.height() <= room.height();
    }

    void checkPushButton(QPushButton* button, const QString& name) {
        const QString text = drawn(button->text());
        if (text.isEmpty())
            return;
        clipped(name, button, text);
        if (button->property("wordWrap").toBool())
            return checkWrappedButton(button, name, text);
        // What the button's frame and margins take, as the style sizes a
        // button around its text (without the style's least button width).
        QStyleOptionButton opt;
        opt.initFrom(button);
        QStyle* style = button->style();
        int need = button->fontMetrics().horizontalAdvance(text) +
                   style->pixelMetric(QStyle::PM_ButtonMargin, &opt, button) +
                   2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, button);
        if (button->autoDefault())
            need += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &opt, button);
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
        if (button->menu())
            need += style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button);
        const int lineHeight = button->fontMetrics().height();
        if (button->width() < need || button->height() < lineHeight)
            cut(name, button, text,
                QStringLiteral("is %1, its text needs %2")
                    .arg(size(button->width(), button->height()), size(need, lineHeight)));
    }

    // A button that wraps its caption holds it on the lines its width
    // leaves, inside its frame.
    void checkWrappedButton(QPushButton* button, const QString& name, const QString& text) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        QStyle* style = button->style();
        const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, button);
        const QSize room(button->width() - style->pixelMetric(QStyle::PM_ButtonMargin, &opt, button) -
                             2 * frame,
                         button->height() - 2 * frame);
        const QRect lines = button->fontMetrics().boundingRect(QRect(QPoint(0, 0), room),
                                                               Qt::TextWordWrap | Qt::AlignCenter, text);
        if (lines.width() > room.width() || lines.height() > room.height())
            cut(name, button, text,
                QStringLiteral("leaves %1 for its caption, whose lines need %2")
                    .arg(size(room.width(), room.height()), size(lines.width(), lines.height())));
    }

    void checkByHint(QAbstractButton* button, const QString& name) {
        const QString text = drawn(button->text());
        if (text.isEmpty())
            return;
        clipped(name, button, text);
        const QSize hint = button->sizeHint();
        if (button->width() < hint.width() || button->height() < button->fontMetrics().height())
            cut(name, button, text,
                QStringLiteral("is %1, its text needs %2")
                    .arg(size(button->width(), button->height()), size(hint.width(), hint.height())));
    }

    // A spin or date box shows its whole value.
    void checkSpinBox(QAbstractSpinBox* spin, const QString& name) {
        auto* edit = spin->findChild<QLineEdit*>();
        const QString text = spin->text();
        if (!edit || text.isEmpty())
            return;
        clipped(name, spin, text);
        const int room = textroom::textWidthRoom(edit);
        const int need = edit->fontMetrics().horizontalAdvance(text);
        if (room < need)
            cut(name, spin, text,
                QStringLiteral("has room for %1 pixels of text, its text needs %2").arg(room).arg(need));
    }

    void checkGroupBox(QGroupBox* box, const QString& name) {
        const QString title = drawn(box->title());
        if (title.isEmpty())
            return;
        const int need = box->fontMetrics().horizontalAdvance(title) + box->fontMetrics().height();
        if (box->width() < need)
            cut(name, box, title,
                QStringLiteral("is %1 wide, its title needs %2").arg(box->width()).arg(need));
    }

    // A box showing a value shows all of it; a value longer than the box
    // (a description, a list of recipients) shows from its start, and whole
    // on hover.
    void checkLineEdit(QLineEdit* edit, const QString& name) {
        const QString text = edit->displayText();
        // Inside a spin box or combo the owner is checked.
        if (text.isEmpty() || qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) ||
            qobject_cast<QComboBox*>(edit->parentWidget()))
            return;
        clipped(name, edit, text);
        const int room = textroom::textWidthRoom(edit);
        const int need = edit->fontMetrics().horizontalAdvance(text);
        if (room >= need)
            return;
        // The box scrolls its cursor into sight.
        const int cursorAt = edit->fontMetrics().horizontalAdvance(text.left(edit->cursorPosition()));
        if (cursorAt > room)
            cut(name, edit, text,
                QStringLiteral("shows only its end: its cursor stands %1 pixels in, the box has room for %2")
                    .arg(cursorAt)
                    .arg(room));
        if (shownTip(edit->toolTip()) != text)
            cut(name, edit, text,
                QStringLiteral("has room for %1 pixels of text, its text needs %2").arg(room).arg(need));
    }

    // The box shows its text whole, and would show any entry of its list
    // whole once chosen.
    void checkCombo(QComboBox* combo, const QString& name) {
        checkList(combo, name);
        int widest = -1;
        for (int i = 0; i < combo->count(); ++i) {
            if (widest < 0 || combo->fontMetrics().horizontalAdvance(combo->itemText(i)) >
                                  combo->fontMetrics().horizontalAdvance(combo->itemText(widest)))
                widest = i;
        }
        const QString text = combo->currentText();
        if (!text.isEmpty() && combo->toolTip() != text && shownTip(combo->toolTip()) != text) {
            clipped(name, combo, text);
            comboShows(combo, name, text, combo->currentIndex());
        }
        if (widest >= 0 && combo->itemText(widest) != text)
            comboShows(combo, name, combo->itemText(widest), widest);
    }

    void comboShows(QComboBox* combo, const QString& name, const QString& text, int entry) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.currentText = text;
        QSize content(combo->fontMetrics().horizontalAdvance(text), combo->fontMetrics().height());
        if (entry >= 0 && !combo->itemIcon(entry).isNull())
            content.rwidth() += combo->iconSize().width() + 4;
        const int need = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, combo).width();
        if (combo->width() < need)
            cut(name, combo, text,
                QStringLiteral("is %1 wide, its text needs %2").arg(combo->width()).arg(need));
    }

    // The list a combo box opens shows each of its entries whole, those
    // scrolled out of sight too.
    void checkList(QComboBox* combo, const QString& name) {
        if (combo->count() == 0)
            return;
        combo->showPopup();
        settle();
        QAbstractItemView* view = combo->view();
        const QString list = name + QStringLiteral(" - ") + where(combo) + QStringLiteral(" list");
        if (!view->isVisible()) {
            faults << QStringLiteral("%1: the list did not open").arg(list);
            return;
        }
        grab(view->window(), list);
        const auto* listView = qobject_cast<const QListView*>(view);
        const QRect seen = view->viewport()->rect();
        QAbstractItemModel* model = view->model();
        int reported = 0;
        for (int r = 0; r < model->rowCount(view->rootIndex()) && reported < 3; ++r) {
            const QModelIndex index = model->index(r, combo->modelColumn(), view->rootIndex());
            const QString text = index.data().toString();
            if (text.isEmpty() || (listView && listView->isRowHidden(r)))
                continue;
            const QRect cell = view->visualRect(index);
            const int need = entryNeed(view, index);
            const int shown = std::min(cell.right(), seen.right()) - std::max(cell.left(), seen.left()) + 1;
            if (shown < need) {
                ++reported;
                faults << QStringLiteral("%1: entry \"%2\" shows %3 pixels of the %4 it needs")
                              .arg(list, text)
                              .arg(shown)
                              .arg(need);
            }
        }
        combo->hidePopup();
        settle();
    }

    void checkTabBar(QTabBar* bar, const QString& name) {
        // The scroll arrows cover the tabs under them.
        QRect free = bar->rect();
        for (auto* arrow : bar->findChildren<QToolButton*>()) {
            if (!arrow->isVisible())
                continue;
            if (arrow->x() > bar->width() / 2)
                free.setRight(std::min(free.right(), arrow->x() - 1));
            else
                free.setLeft(std::max(free.left(), arrow->geometry().right() + 1));
        }
        QStyleOptionTab opt;
        opt.initFrom(bar);
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &opt, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = drawn(bar->tabText(i));
            const QRect r = bar->tabRect(i);
            int need = bar->fontMetrics().horizontalAdvance(text) + space;
            if (!bar->tabIcon(i).isNull())
                need += bar->iconSize().width() + 4;
            if (!free.contains(r))
                faults << QStringLiteral("%1: %2 tab \"%3\" is out of sight, reached only by the tab arrows")
                              .arg(name, where(bar), text);
            else if (r.width() < need)
                faults << QStringLiteral("%1: %2 tab \"%3\" is %4 wide, its text needs %5")
                              .arg(name, where(bar), text)
                              .arg(r.width())
                              .arg(need);
        }
    }

    void checkHeader(QHeaderView* header, const QString& name) {
        if (header->orientation() != Qt::Horizontal || !header->model())
            return;
        for (int s = 0; s < header->count(); ++s) {
            if (header->isSectionHidden(s) || header->sectionSize(s) == 0)
                continue;
            const QString text = header->model()->headerData(s, Qt::Horizontal).toString();
            if (text.isEmpty())
                continue;
            const int need = header->sectionSizeHint(s);
            if (header->sectionSize(s) < need)
                faults << QStringLiteral("%1: %2 heading \"%3\" is %4 wide, its text needs %5")
                              .arg(name, where(header->parentWidget()), text)
                              .arg(header->sectionSize(s))
                              .arg(need);
        }
    }

    // The width of a view's columns beyond what their headings and cells
    // need, and of the view beyond its columns.
    static int viewSpare(QAbstractItemView* view) {
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(view))
            header = table->horizontalHeader();
        else if (auto* tree = qobject_cast<QTreeView*>(view))
            header = tree->header();
        if (!header)
            return 0;
        QAbstractItemModel* model = view->model();
        QStyleOptionViewItem opt;
        opt.initFrom(view->viewport());
        opt.font = view->font();
        opt.fontMetrics = view->fontMetrics();
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        int spare = std::max(0, view->viewport()->width() - header->length());
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            // A column without texts (a colour) keeps the width it is given.
            bool texts = !model->headerData(c, Qt::Horizontal).toString().isEmpty();
            int need = header->isHidden() ? 0 : header->sectionSizeHint(c);
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                const QModelIndex index = model->index(r, c, view->rootIndex());
                texts = texts || !index.data().toString().isEmpty();
                need = std::max(need, view->itemDelegateForIndex(index)->sizeHint(opt, index).width());
            }
            if (texts)
                spare += std::max(0, header->sectionSize(c) - need);
        }
        return spare;
    }

    // How much wider a view's window could be on its screen, keeping its
    // left edge where it stands.
    static int windowGrowth(const QWidget* view) {
        const QWidget* top = view->window();
        return std::max(0, top->screen()->availableGeometry().right() - top->frameGeometry().right());
    }

    // The cells in sight, each against what its text needs.
    void checkCells(QAbstractItemView* view, const QString& name) {
        QAbstractItemModel* model = view->model();
        if (!model || qobject_cast<QHeaderView*>(view))
            return;
        QStyleOptionViewItem opt;
        opt.initFrom(view->viewport());
        opt.font = view->font();
        opt.fontMetrics = view->fontMetrics();
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        const QRect seen = view->viewport()->rect();
        int reported = 0;
        int spared = -1;
        auto spare = [&] {
            if (spared < 0)
                spared = viewSpare(view) + windowGrowth(view);
            return spared;
        };
        std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                for (int c = 0; c < model->columnCount(parent); ++c) {
                    const QModelIndex index = model->index(r, c, parent);
                    const QRect cell = view->visualRect(index);
                    if (cell.isEmpty() || !seen.intersects(cell))
                        continue;
                    const QString text = index.data().toString();
                    if (text.isEmpty())
                        continue;
                    const bool onHover = shownTip(index.data(Qt::ToolTipRole).toString()) == text;
                    // What the text needs on one line, and wrapped in the cell
                    // where the view wraps.
                    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
                    QStyleOptionViewItem one = opt;
                    one.rect = QRect();
                    const QSize line = delegate->sizeHint(one, index);
                    QStyleOptionViewItem inCell = opt;
                    inCell.rect = cell;
                    inCell.features |= QStyleOptionViewItem::WrapText;
                    const QSize wrapped = wraps(view) ? delegate->sizeHint(inCell, index) : line;
                    const bool fits = wraps(view) && wrapped.height() > line.height()
                                          ? cell.height() >= wrapped.height()
                                          : cell.width() >= line.width();
                    // A cell that starts in sight shows its text up to the view's edge.
                    const int inView = std::min(cell.right(), seen.right()) - cell.left() + 1;
                    const bool edge =
                        cell.left() >= seen.left() && inView < std::min(cell.width(), line.width());
                    // A text longer than its cell shows its beginning, and its
                    // whole text on hover, only where neither its view nor its
                    // window has room left to show more of it.
                    if (onHover) {
                        if ((!fits || edge) && kNameLists.contains(view->objectName()) &&
                            spare() >= 2 * view->fontMetrics().averageCharWidth() && reported++ < 3)
                            faults << QStringLiteral("%1: %2 cell \"%3\" shows %4 of the %5 it needs, though "
                                                     "its view has %6 pixels to spare and its window can "
                                                     "grow by %7 on the screen")
                                          .arg(name, where(view), text)
                                          .arg(std::min(inView, cell.width()))
                                          .arg(line.width())
                                          .arg(viewSpare(view))
                                          .arg(windowGrowth(view));
                        continue;
                    }
                    if ((!fits || edge) && reported++ < 3)
                        faults << QStringLiteral("%1: %2 cell \"%3\" shows %4 of %5, its text needs %6")
                                      .arg(name, where(view), text,
                                           size(std::min(inView, cell.width()), cell.height()),
                                           size(cell.width(), cell.height()),
                                           size(line.width(), wrapped.height()));
                }
                const QModelIndex first = model->index(r, 0, parent);
                if (model->hasChildren(first))
                    rows(first);
            }
        };
        rows(QModelIndex());
    }
};

QWidget* windowNamed(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

QString today(Station& station) {
    return station.clock().today().toString(Qt::ISODate);
}

// Rows an operator's station holds, so the lists have cells to show.
void fill(TempStation& ts) {
    Station& station = ts.station();
    const QSqlDatabase db = station.MainDb();
    // Every step page of the macro editor allowed.
    execBound(db,
              QStringLiteral("UPDATE Config SET macrodynalite = 1, macrowavfiles = 1, macrocustomcodes = 1, "
                             "macroemail = 1, macrorunmacros = 1, macrocancelmacros = 1, macrostrandel = 1, "
                             "macrorollcall = 1, macrodynalitechannels = 1, buttonversion = 24"));
    execBound(db, QStringLiteral("INSERT INTO MacroFolders (MacroFolder_ID, MacroFolder, Parent_ID) "
                                 "VALUES (1, 'Ground Floor', 0)"));
    execBound(db,
              QStringLiteral("INSERT INTO Macros (Macro_ID, Macro, Description, MacroFolder_ID, SortOrder) "
                             "VALUES (1, 'Foyer Evening', 'Foyer to its evening scene', 1, 1)"));
    execBound(db, QStringLiteral(
                      "INSERT INTO MacrosDetails (Macro_ID, Delay, Description) VALUES "
                      "(1, 2, 'Wait for the doors to close'), (1, 1, 'Canopy to half over ten seconds')"));
    execBound(db,
              QStringLiteral("INSERT INTO Scheduler (StartDate, StartTime, RecurringDaily, D1_EveryXDays, "
                             "Macro_ID, TheDateThisScheduleWasAdded) VALUES (?, '18:30', 1, 1, 1, ?)"),
              {today(station) + QStringLiteral(" 18:30:00"), today(station) + QStringLiteral(" 08:00:00")});
    execBound(db, QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES ('Public Holidays')"));
    execBound(db,
              QStringLiteral("INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES "
                             "(1, 12, 'Conference Room West ceiling sensor'), (1, 240, 'Atrium sensor'), "
                             "(1, 31, ?)"),
              {kSensorDescription});
    execBound(db,
              QStringLiteral("INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES "
                             "('Sensors', 1, 12), ('Sensors', 1, 240), (?, 1, 31)"),
              {kRollCallName});
    execBound(db, QStringLiteral("INSERT INTO RollCallActions (RollCall, emailRecipients) VALUES (?, ?)"),
              {kRollCallName, kRecipients});
    // A macro named as long as names go, and a panel button's rule that
    // follows a named area's named preset.
    execBound(db,
              QStringLiteral("INSERT INTO Macros (Macro_ID, Macro, Description, MacroFolder_ID, SortOrder) "
                             "VALUES (2, ?, 'The lecture scene', 1, 2)"),
              {kLectureMacroName});
    // It waits long enough to be seen running.
    execBound(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Delay, Description) VALUES "
                                 "(2, 600, 'The lecture lasts')"));
    execBound(db,
              QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, "
                             "Macro_ID) VALUES (2, 12, 2, ?, 255, 2)"),
              {kRuleLabel});
    execBound(db,
              QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage, Losses) VALUES "
                             "(?, 50, 5)"),
              {kLampDescription});
    // Named areas, as a site has them, and steps that name them: names as
    // long as their columns hold, beside short ones.
    for (const auto& [area, name] : std::initializer_list<std::pair<int, QString>>{
             {5, kLobbyName}, {12, kConferenceName}, {240, QStringLiteral("Atrium")}})
        execBound(db, QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"), {area, name});
    execBound(db,
              QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES "
                             "(12, 2, ?), (5, 4, 'Cleaning'), (5, 1, ?)"),
              {kPresentationName, kEveningName});
    execBound(db,
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES "
                             "(12, 1, ?), (12, 2, 'Wall Washers')"),
              {kDownlightsName});
    // The panel's buttons, each with a caption of the length operators give them.
    for (int button = 1; button <= 24; ++button)
        execBound(db,
                  QStringLiteral("INSERT INTO Buttons (ButtonIndex, Invisible, Buttonlabel, Macro_ID) "
                                 "VALUES (?, 0, ?, 1)"),
                  {button, kCaptions[size_t(button - 1) % std::size(kCaptions)]});
    const qint64 lobbyOn =
        insertBound(db, QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade) VALUES (5, 1, 2)"), {});
    const qint64 roomHalf = insertBound(
        db, QStringLiteral("INSERT INTO Dynalite (Area, Channel, Level, Fade) VALUES (12, 1, 50, 10)"), {});
    execBound(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (1, ?), (1, ?)"),
              {lobbyOn, roomHalf});
    // A light box with its channels.
    for (int ch = 1; ch <= 3; ++ch)
        execBound(
            db,
            QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, Channel, ChannelDesc) "
                           "VALUES (1, 12, ?, ?)"),
            {ch, ch == 1 ? kLightBoxDescription : QStringLiteral("Colour wheel, stage left %1").arg(ch)});
    // A plan with an indicator on a named area that has its colour rules.
    const QString drawings = ts.path(QStringLiteral("Planview Drawings"));
    QDir().mkpath(drawings);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.save(QDir(drawings).filePath(QStringLiteral("ground.png")), "PNG");
    const qint64 pictureId =
        insertBound(db, QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES ('ground.png')"), {});
    execBound(db,
              QStringLiteral("INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, "
                             "WMFFile_ID) VALUES (1, 0.3, 0.3, 12, ?)"),
              {pictureId});
    const qint64 header = insertBound(
        db,
        QStringLiteral("INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (12, ?, 65280)"),
        {pictureId});
    execBound(db,
              QStringLiteral(
                  "INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour) VALUES (?, 2, 255)"),
              {header});
    execBound(db,
              QStringLiteral(
                  "INSERT INTO TreeView (TreeView_ID, Label, ChildOf, WMFFile, Left, Width, Top, Height) "
                  "VALUES (?, 'Ground Floor', 0, 'ground.png', 0, 1, 0, 1)"),
              {kPlanViewId});
    execBound(
        db,
        QStringLiteral(
            "INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES ('Night report', ?, ?, ?)"),
        {kNightRecipients, kNightSubject, kNightMessage});
    // Whom mail goes to.
    QFile book(ts.path(QStringLiteral("addressbook.txt")));
    if (book.open(QIODevice::WriteOnly))
        book.write("Facilities Manager <facilities.manager@example.com>\n"
                   "Duty Electrician <duty.electrician@example.com>\n");
    book.close();

    Monitor& monitor = station.monitor();
    monitor.MonitorAdditem(QStringLiteral("Warning **"), QString(), QStringLiteral("Foyer Evening"),
                           monitor.nowStamp(), QStringLiteral("No answer from the node"),
                           QStringLiteral("12"), QStringLiteral("4"), QStringLiteral("7"),
                           QStringLiteral("100"));
    // Whole messages as the node reports them.
    monitor.MonitorAdditem(QStringLiteral("Comms"), QStringLiteral("1C 05 00 63 00 00 FF 7D "), QString(),
                           monitor.nowStamp(), QStringLiteral("Ground Floor Lobby to Preset 4"),
                           QStringLiteral("5"), QStringLiteral("4"), QString(), QString());
    monitor.MonitorAdditem(QStringLiteral("Comms"), QStringLiteral("1C 0C 00 60 00 80 FF D7 "), QString(),
                           monitor.nowStamp(), QStringLiteral("Channel level report"), QStringLiteral("12"),
                           QString(), QStringLiteral("1"), QStringLiteral("50"));
}

// Presses on a node as the operator does, which loads what it holds.
void pressOn(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return;
    tree->expandAll();
    TextAudit::settle();
    const QPointF at = tree->visualItemRect(found.first()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
}

template <typename T> T* child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Clicks a cell as the operator does.
void clickCell(QAbstractItemView* view, const QModelIndex& index) {
    view->scrollTo(index);
    TextAudit::settle();
    const QPointF at = view->visualRect(index).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
}

struct WindowCase {
    const char* label;
    const char* objectName;
    // Opens the window as the station's command does (it may be modal).
    std::function<void(StationWindow&)> open;
    // Brings it into the state the operator looks at, once shown.
    std::function<void(QWidget*)> prepare;
    // Ends what the state started, once it was checked.
    std::function<void(QWidget*)> finish = {};
    // Entries the window shows once prepared, each as an operator reads it.
    std::vector<ShownEntry> entries = {};
};

// Answers the station's questions while a window is checked.
MessageRecorder* boxes = nullptr;
// The station whose windows are checked.
StationWindow* checked = nullptr;

// Runs `then` on the window named once it shows, until `then` says it is
// done: for a window that only another window (which may wait modally) opens.
void whenShown(const char* objectName, std::function<bool(QWidget*)> then) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    const QString name = QString::fromLatin1(objectName);
    QObject::connect(poll, &QTimer::timeout, [poll, name, then] {
        QWidget* w = windowNamed(name);
        if (w && then(w)) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

// Chooses an area in Direct Control as the operator does, and lets its
// status line catch up.
void chooseArea(QWidget* w, int area) {
    auto* form = qobject_cast<DirectControlForm*>(w);
    if (!form)
        return;
    form->AreaCombo->setCurrentIndex(area);
    form->AreaCombo_Click();
    form->CheckPresetTimer_Timer();
}

PlanViewForm* planShowing(StationWindow& s) {
    s.window()->Plan_Click();
    PlanViewForm* plan = s.planView()->planViewForm();
    plan->showView(kPlanViewId);
    plan->SelectedIndicator = 1;
    return plan;
}

QAction* actionCalled(QWidget* w, const QString& text) {
    for (QAction* a : w->findChildren<QAction*>()) {
        if (drawn(a->text()) == text)
            return a;
    }
    return nullptr;
}

const std::vector<WindowCase>& windows() {
    static const std::vector<WindowCase> table = {
        {"main window", "Lumaroth", [](StationWindow&) {}, {}},
        {"monitor", "MonitorListViewForm", [](StationWindow& s) { s.window()->Monitor_Click(); }, {}},
        {"configuration",
         "ConfigForm",
         [](StationWindow& s) { s.window()->Config_Click(); },
         [](QWidget* w) {
             // No password is set: the gate opens on an empty one.
             if (auto* ok = child<QPushButton>(w, "PWDokButton"))
                 ok->click();
         },
         {},
         {{"AreasAllowedListbox", 5, QStringLiteral("5 ") + kLobbyName},
          {"AreasAllowedListbox", 12, QStringLiteral("12 ") + kConferenceName},
          {"AreasAllowedListbox", 7, QStringLiteral("7")}}},
        {"naming", "AreaNameForm", [](StationWindow& s) { s.window()->AreaName_Click(); },
         [](QWidget* w) {
             // Down to the named areas.
             if (auto* areas = child<QTableWidget>(w, "AreasFlexGrid")) {
                 areas->setCurrentCell(12, 0);
                 areas->scrollToItem(areas->item(12, 0), QAbstractItemView::PositionAtTop);
             }
         }},
        {"presets and levels", "PresetForm", [](StationWindow& s) { s.window()->LightLevel_Click(); }, {}},
        {"events", "EventsForm", [](StationWindow& s) { s.window()->Events_Click(); }, {}},
        {"schedule overview",
         "ShowSchedulesForm",
         [](StationWindow& s) { s.window()->Scheduler_Click(); },
         {}},
        {"schedule overview, a Wednesday in December",
         "ShowSchedulesForm",
         [](StationWindow& s) { s.window()->Scheduler_Click(); },
         [](QWidget* w) {
             if (auto* day = child<QDateEdit>(w, "ShowSchedulesforThisDateDTPicker"))
                 day->setDate(kWednesday);
         },
         {},
         {{"ShowSchedulesforThisDateDTPicker", -1, QStringLiteral("Wednesday,  16/Dec/2026")}}},
        {"schedule editor", "SchedulerForm",
         [](StationWindow& s) {
             s.window()->Scheduler_Click();
             s.schedulerWindows()->existingShowSchedulesForm()->CreateNewScheduleButton_Click();
         },
         [](QWidget* w) {
             if (auto* recurs = child<QCheckBox>(w, "ScheduleRecursCheckBox"))
                 recurs->setChecked(true);
             if (auto* weekly = child<QRadioButton>(w, "WeeklyOption"))
                 weekly->setChecked(true);
         }},
        {"e-mails", "emailForm", [](StationWindow& s) { s.window()->email_Click(); },
         [](QWidget* w) {
             if (auto* name = w->findChild<QComboBox*>(); name && name->count() > 0)
                 name->setCurrentIndex(0);
         }},
        {"custom codes", "CustomCodeForm", [](StationWindow& s) { s.window()->Captures_Click(); }, {}},
        {"spreadsheet link", "DDEform", [](StationWindow& s) { s.window()->DDE_Click(); }, {}},
        // Box 1 lies on the named channels of a named area.
        {"light boxes",
         "StrandelLightBoxForm",
         [](StationWindow& s) { s.window()->Strandel_Click(); },
         [](QWidget* w) {
             if (auto* box = child<QComboBox>(w, "LightBoxCombo"); box && box->count() > 0)
                 box->setCurrentIndex(0);
         },
         {},
         {{"AreaCombo", -1, QStringLiteral("12 ") + kConferenceName},
          {"FirstChannelCombo", -1, QStringLiteral("1 ") + kDownlightsName},
          {"SecondChannelLabel", -1, QStringLiteral("2 Wall Washers")},
          {"ThirdChannelLabel", -1, QStringLiteral("3")}}},
        // The roll call of the longest name, and the device of the longest
        // description picked from its list.
        {"roll calls", "RollCallForm", [](StationWindow& s) { s.window()->RollCall_Click(); },
         [](QWidget* w) {
             if (auto* types = child<QListWidget>(w, "MasterDeviceListbox"))
                 types->setCurrentRow(0);
             if (auto* names = child<QComboBox>(w, "RollCallNameCombo"))
                 names->setCurrentIndex(names->findText(kRollCallName));
             auto* devices = child<QTreeWidget>(w, "ListView");
             const QList<QTreeWidgetItem*> found =
                 devices ? devices->findItems(kSensorDescription, Qt::MatchExactly, 1)
                         : QList<QTreeWidgetItem*>{};
             if (!found.isEmpty())
                 clickCell(devices, devices->indexFromItem(found.first(), 1));
         }},
        {"macro editor",
         "MacroForm",
         [](StationWindow& s) { s.window()->Macros_Click(); },
         [](QWidget* w) {
             if (auto* tree = child<QTreeWidget>(w, "MacroTree"))
                 pressOn(tree, QStringLiteral("Foyer Evening"));
         },
         {},
         {{"AreaCombo", 12, QStringLiteral("12 ") + kConferenceName},
          {"AreaChannelCombo", 12, QStringLiteral("12 ") + kConferenceName},
          {"AreaChannelCombo", 7, QStringLiteral("7")}}},
        {"direct control",
         "DirectControlForm",
         [](StationWindow& s) { s.window()->DirectControl_Click(); },
         {}},
        {"plan", "PlanViewForm", [](StationWindow& s) { s.window()->Plan_Click(); }, {}},
        {"sensors", "SensorForm", [](StationWindow& s) { s.window()->Sensor_Click(); }, {}},
        {"macros running", "ThreadsForm", [](StationWindow& s) { s.window()->MacrosRunning_Click(); }, {}},
        // Opened before the run begins: the row's room is the window's from
        // its first showing.
        {"macros running, a run begun after it opened",
         "ThreadsForm",
         [](StationWindow& s) { s.window()->MacrosRunning_Click(); },
         [](QWidget* w) {
             checked->services()->runtime().RunMacro(kLectureMacroName);
             auto* row = child<QLabel>(w, "ThreadLabel1");
             waitUntil([&] { return row && !row->text().isEmpty(); }, 5000);
         },
         [](QWidget* w) {
             checked->services()->runtime().CancelAllMacros(QStringLiteral("All"));
             auto* row = child<QLabel>(w, "ThreadLabel1");
             waitUntil([&] { return row && row->text().isEmpty(); }, 5000);
         },
         {{"ThreadLabel1", -1, kLectureMacroName}}},
        // A mail of five long recipients and a long subject, chosen on the
        // e-mail page: the window stays on the screen, its buttons in reach.
        {"macro editor, e-mail page",
         "MacroForm",
         [](StationWindow& s) { s.window()->Macros_Click(); },
         [](QWidget* w) {
             if (auto* tree = child<QTreeWidget>(w, "MacroTree"))
                 pressOn(tree, QStringLiteral("Foyer Evening"));
             if (auto* pages = child<QTabWidget>(w, "SelectionTab"))
                 pages->setCurrentIndex(3);
             if (auto* mails = child<QComboBox>(w, "emailcombo"))
                 mails->setCurrentIndex(mails->findText(QStringLiteral("Night report")));
         },
         {},
         {{"RecipientLabel", -1, kNightRecipients},
          {"SubjectLabel", -1, kNightSubject},
          {"MessageLabel", -1, kNightMessage}}},
        {"energy usage", "EnergyUsageForm", [](StationWindow& s) { s.window()->EneryUsage_Click(); }, {}},
        {"about", "AboutForm", [](StationWindow& s) { s.window()->About_Click(); }, {}},
        {"help", "HelpForm", [](StationWindow& s) { s.window()->openHelp(); }, {}},
        {"lamp types",
         "LampTypeForm",
         [](StationWindow& s) { s.configuration()->hooks().showLampTypes(); },
         {}},
        {"lamps on channels",
         "LampsOnChannelsForm",
         [](StationWindow& s) { s.configuration()->hooks().showLampsOnChannels(); },
         [](QWidget* w) {
             if (auto* area = child<QComboBox>(w, "AreaCombo"))
                 area->setCurrentIndex(11);
             if (auto* channel = child<QComboBox>(w, "ChannelCombo"))
                 channel->setCurrentIndex(0);
         },
         {},
         {{"AreaCombo", -1, QStringLiteral("12 ") + kConferenceName},
          {"ChannelCombo", -1, QStringLiteral("1 ") + kDownlightsName},
          {"ChannelCombo", 1, QStringLiteral("2 Wall Washers")},
          {"ChannelCombo", 2, QStringLiteral("3")},
          {"ChannelNameTextBox", -1, kDownlightsName}}},
        {"schedule groups",
         "ScheduleGroupsForm",
         [](StationWindow& s) {
             s.window()->Scheduler_Click();
             s.schedulerWindows()->existingShowSchedulesForm()->CreateNewScheduleButton_Click();
             if (auto* edit =
                     child<QPushButton>(windowNamed(QStringLiteral("SchedulerForm")), "EditGroupsButton"))
                 edit->click();
         },
         {}},
        {"rename a holiday group",
         "ScheduleRenameGroupForm",
         [](StationWindow& s) {
             whenShown("ScheduleGroupsForm", [](QWidget* w) {
                 auto* groups = child<QListWidget>(w, "ScheduleGroupList");
                 auto* form = qobject_cast<ScheduleGroupsForm*>(w);
                 if (!form || !groups || groups->count() == 0)
                     return false;
                 groups->setCurrentRow(0);
                 groups->item(0)->setSelected(true);
                 form->RenameGroupButton_Click();
                 return true;
             });
             s.window()->Scheduler_Click();
             s.schedulerWindows()->existingShowSchedulesForm()->CreateNewScheduleButton_Click();
             if (auto* edit =
                     child<QPushButton>(windowNamed(QStringLiteral("SchedulerForm")), "EditGroupsButton"))
                 edit->click();
         },
         {}},
        {"find in macros",
         "FindTextForm",
         [](StationWindow& s) {
             s.window()->Macros_Click();
             s.macroEditor()->macroForm()->FindMenuItem_Click();
         },
         {}},
        {"plan views",
         "PlanViewTreeToolBoxForm",
         [](StationWindow& s) { s.planView()->showTreeToolBox(); },
         {}},
        {"add a sensor",
         "AddNewSensorForm",
         [](StationWindow& s) { s.devices()->sensors().showAddNewSensorForm(); },
         {}},
        {"sensor properties",
         "SensorPropertiesForm",
         [](StationWindow& s) { s.devices()->sensors().showSensorProperties(QStringLiteral("12")); },
         {}},
        {"debug",
         "DebugForm",
         [](StationWindow& s) { CoreWindows::of(s.window()->station()).debugForm()->show(); },
         {}},
        {"booking link",
         "DocketryInterfaceForm",
         [](StationWindow& s) {
             QWidget* w = s.externalLinks()->smsAndBooking().docketryForm();
             w->show();
         },
         {}},
        {"indicator setup, advanced",
         "IndicatorSetupForm",
         [](StationWindow& s) {
             planShowing(s);
             s.planView()->showIndicatorSetupForm();
         },
         [](QWidget* w) {
             if (auto* advanced = child<QPushButton>(w, "AdvancedButton"))
                 advanced->click();
         },
         {},
         {{"AreaCombo", -1, QStringLiteral("12 ") + kConferenceName},
          {"PresetCombo", 1, QStringLiteral("2 ") + kPresentationName},
          {"PresetCombo", 2, QStringLiteral("3")},
          {"ChannelListBox", 0, QStringLiteral("Channel 1 ") + kDownlightsName}}},
        // The area is in its preset of the longest name.
        {"floating panel", "FloatingPresetComboForm",
         [](StationWindow& s) {
             s.window()->station().tables().AreaPreset[12] = 2;
             planShowing(s)->PresetsIcon_Click();
         },
         [](QWidget* w) {
             auto* presets = child<QComboBox>(w, "PresetCombo");
             waitUntil([&] { return presets && presets->currentIndex() == 1; }, 5000);
         }},
        // The station's start found the probe's modem and opened the window.
        {"sms", "GPRSForm", [](StationWindow& s) { s.externalLinks()->smsAndBooking().showSmsWindow(); }, {}},
        {"direct control, named area", "DirectControlForm",
         [](StationWindow& s) {
             s.window()->station().tables().AreaPreset[12] = 2;
             s.window()->DirectControl_Click();
         },
         [](QWidget* w) { chooseArea(w, 12); }},
        {"direct control, unnamed area", "DirectControlForm",
         [](StationWindow& s) {
             s.window()->station().tables().AreaPreset[7] = 3;
             s.window()->DirectControl_Click();
         },
         [](QWidget* w) { chooseArea(w, 7); }},
        {"preset editor with channels", "PresetForm",
         [](StationWindow& s) { s.window()->LightLevel_Click(); },
         [](QWidget* w) {
             auto* area = child<QComboBox>(w, "AreaCombo");
             if (!area)
                 return;
             boxes->setAnswer(QMessageBox::No);
             area->setCurrentIndex(11);
             if (auto* form = qobject_cast<PresetForm*>(w))
                 form->AreaCombo_Click();
             boxes->setAnswer(QMessageBox::Ok);
             // Channel 1 reports a level, channel 2 that it cannot be set.
             if (auto* form = qobject_cast<PresetForm*>(w)) {
                 form->UnloadControlsTimer_Timer();
                 form->LoadChannelSliders();
                 form->channelLevelChanged(12, 1, 0x80, true);
                 form->channelLevelChanged(12, 2, 0, true);
             }
         }},
        {"roll-call run",
         "RollCallProgressForm",
         [](StationWindow& s) {
             QString error;
             s.devices()->rollCalls().RollCall(QStringLiteral("Sensors"), &error);
         },
         {},
         [](QWidget*) {}},
        {"lamp edit",
         "LampTypeEditForm",
         [](StationWindow& s) {
             s.configuration()->hooks().showLampTypes();
             QWidget* types = windowNamed(QStringLiteral("LampTypeForm"));
             if (auto* grid = child<QTableWidget>(types, "LampFittingsFlexGrid");
                 grid && grid->rowCount() > 0)
                 grid->setCurrentCell(0, 0);
             else if (auto* any = types ? types->findChild<QTableWidget*>() : nullptr; any && any->rowCount())
                 any->setCurrentCell(0, 0);
             if (QAction* edit = types ? actionCalled(types, QStringLiteral("Edit")) : nullptr)
                 edit->trigger();
         },
         {}},
        {"lamp properties",
         "LampPropertiesForm",
         [](StationWindow& s) { s.devices()->lamps().showLampProperties(1, kLampDescription); },
         {}},
        {"channel levels",
         "StrandelChannelLevelsForm",
         [](StationWindow& s) {
             s.window()->Strandel_Click();
             LightBoxes& boxesOwner = s.devices()->lightBoxes();
             boxesOwner.openChannelLevels(boxesOwner.strandelLightBoxForm(), QStringLiteral("12"),
                                          QStringLiteral("1"), kLightBoxDescription);
         },
         {}},
        {"address book",
         "AddressBookDialog",
         [](StationWindow& s) {
             s.window()->email_Click();
             if (auto* book =
                     child<QPushButton>(windowNamed(QStringLiteral("emailForm")), "AddressBookButton"))
                 book->click();
         },
         {}},
        {"input box",
         "InputForm",
         [](StationWindow& s) {
             whenShown("AreaNameForm", [](QWidget* w) {
                 auto* form = qobject_cast<AreaNameForm*>(w);
                 auto* areas = child<QTableWidget>(w, "AreasFlexGrid");
                 if (!form || !areas || areas->rowCount() < 5)
                     return false;
                 areas->setCurrentCell(4, 0);
                 form->AreasFlexGrid_DblClick();
                 return true;
             });
             s.window()->AreaName_Click();
         },
         {}},
        {"button assignment",
         "ButtonAssignmentForm",
         [](StationWindow& s) { s.window()->panel().RightMouseonButton(2, 2); },
         {}},
        {"button assignment, advanced", "ButtonAssignmentForm",
         [](StationWindow& s) { s.window()->panel().RightMouseonButton(2, 2); },
         [](QWidget* w) {
             if (auto* advanced = child<QCheckBox>(w, "AdvancedCheck"))
                 advanced->setChecked(true);
         }},
        {"channel seek", "PresetForm", [](StationWindow& s) { s.window()->LightLevel_Click(); },
         [](QWidget* w) {
             auto* form = qobject_cast<PresetForm*>(w);
             auto* area = child<QComboBox>(w, "AreaCombo");
             if (!form || !area)
                 return;
             area->setCurrentIndex(11);
             boxes->setAnswer(QMessageBox::Yes);
             form->seekchannelsbutton_Click();
             boxes->setAnswer(QMessageBox::Ok);
             auto* label = child<QLabel>(w, "ChannelSeekLabel");
             waitUntil(
                 [&] { return label && label->isVisible() && label->text().contains(QLatin1String("22")); },
                 20000);
         },
         [](QWidget* w) {
             if (auto* form = qobject_cast<PresetForm*>(w))
                 form->StopChannelSeekbutton_Click();
         }},
    };
    return table;
}

// Opens each window, checks it, and closes what it opened.
QStringList auditEveryWindow(StationWindow& station) {
    TextAudit audit;
    for (const WindowCase& c : windows()) {
        const QString name = QString::fromLatin1(c.label);
        const QString objectName = QString::fromLatin1(c.objectName);
        bool done = false;
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                before.insert(w);
        }
        // A modal window is checked while its command waits on it.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = windowNamed(objectName);
            if (done || !w)
                return;
            done = true;
            poll.stop();
            if (c.prepare)
                c.prepare(w);
            TextAudit::settle();
            audit.entries(w, name, c.entries);
            // A window the program made larger is brought back onto the screen
            // once placed and framed; with no frame to wait for (offscreen),
            // after WindowFit::kFrameWaitMs.
            if (!w->screen()->availableGeometry().contains(w->frameGeometry()))
                waitUntil([&] { return !station.windowFit().isWaiting(w); }, 3 * WindowFit::kFrameWaitMs);
            audit.window(w, name);
            if (c.finish)
                c.finish(w);
            // Everything the case opened goes, the windows it opened on the way too.
            for (QWidget* opened : QApplication::topLevelWidgets()) {
                if (!opened->isVisible() || before.contains(opened) || opened == station.window())
                    continue;
                if (auto* dialog = qobject_cast<QDialog*>(opened); dialog && dialog->isModal())
                    dialog->reject();
                else
                    opened->hide();
            }
        });
        poll.start();
        c.open(station);
        if (!waitUntil([&] { return done; }, 20000))
            audit.faults << QStringLiteral("%1: the window did not open").arg(name);
        // Windows closed for good go before the next case opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return audit.faults;
}

// Each dialog opens over the window that asked, and each window the main
// window's commands open, owned by it or not, over the main window, also
// when it has been open before. The main window goes to the screen's far
// corner first: in the top left, where the station starts, a window left in
// the screen's corner would lie over it too.
QStringList dialogsOverTheirParents(StationWindow& station) {
    struct Asked {
        const char* label;
        const char* objectName;
        std::function<void(Lumaroth&)> open;
    };
    const Asked asked[] = {
        {"about", "AboutForm", [](Lumaroth& m) { m.About_Click(); }},
        {"naming", "AreaNameForm", [](Lumaroth& m) { m.AreaName_Click(); }},
        {"configuration", "ConfigForm", [](Lumaroth& m) { m.Config_Click(); }},
        {"button assignment", "ButtonAssignmentForm",
         [](Lumaroth& m) { m.panel().RightMouseonButton(2, 2); }},
        {"events, owned", "EventsForm", [](Lumaroth& m) { m.Events_Click(); }},
        {"macros, owned", "MacroForm", [](Lumaroth& m) { m.Macros_Click(); }},
        {"schedules, not owned", "ShowSchedulesForm", [](Lumaroth& m) { m.Scheduler_Click(); }},
        {"macros running, not owned", "ThreadsForm", [](Lumaroth& m) { m.MacrosRunning_Click(); }},
        {"monitor, not owned", "MonitorListViewForm", [](Lumaroth& m) { m.Monitor_Click(); }},
    };
    QStringList faults;
    Lumaroth* main = station.window();
    const QRect free = main->screen()->availableGeometry();
    const QRect was = main->frameGeometry();
    main->move(free.right() + 1 - was.width(), free.bottom() + 1 - was.height());
    main->activateWindow();
    waitUntil([&] { return main->isActiveWindow(); });
    for (const Asked& a : asked) {
        const QString name = QString::fromLatin1(a.label);
        bool done = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = windowNamed(QString::fromLatin1(a.objectName));
            if (done || !w || !w->windowHandle() || !w->windowHandle()->isExposed())
                return;
            done = true;
            poll.stop();
            // A dialog's asker is its parent; a window's, the main window whose command opened it.
            const QWidget* asker = qobject_cast<QDialog*>(w)
                                       ? (w->parentWidget() ? w->parentWidget()->window() : nullptr)
                                       : main;
            const QRect frame = w->frameGeometry();
            if (!asker)
                faults << QStringLiteral("%1: the dialog belongs to no window").arg(name);
            // Over it: a smaller window's middle on it, or a larger one over its middle.
            else if (!asker->frameGeometry().contains(frame.center()) &&
                     !frame.contains(asker->frameGeometry().center()))
                faults << QStringLiteral("%1: the dialog opens at %2+%3+%4, not over %5 at %6+%7")
                              .arg(name, size(frame.width(), frame.height()))
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(where(asker))
                              .arg(asker->frameGeometry().x())
                              .arg(asker->frameGeometry().y());
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->hide();
        });
        poll.start();
        a.open(*main);
        if (!waitUntil([&] { return done; }, 20000))
            faults << QStringLiteral("%1: the dialog did not open").arg(name);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    main->move(was.topLeft());
    return faults;
}

} // namespace

// Runs in the child process only: the station with every window, at the
// scale the parent chose.
TEST(WindowTextProbe, EveryWindowAtThisScale) {
    if (qEnvironmentVariableIsEmpty(kProbeScale))
        GTEST_SKIP() << "started by WindowTextTest with a scale";
    // The fonts are the setup's, whatever the machine has.
    const FontSetup* setup = fontSetupNamed(qEnvironmentVariable(kFontSetupVariable));
    ASSERT_NE(setup, nullptr);
    // (A family whose files name more than one foundry is told with the foundry.)
    auto family = [](const QFont& font) {
        return QFontInfo(font)
            .family()
            .remove(QRegularExpression(QStringLiteral(" \\[[^]]*\\]$")))
            .toStdString();
    };
    EXPECT_EQ(family(QApplication::font()), setup->sans);
    EXPECT_EQ(family(QFont(QStringLiteral("Arial"))), setup->sans);
    EXPECT_EQ(family(QFont(QStringLiteral("Courier New"))), setup->mono);
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    // A modem that answers, so the SMS window opens with the station.
    FakeModem modem;
    ASSERT_TRUE(modem.isOpen());
    ts->userSettings().setText("EnableSMS", "1");
    ts->userSettings().setText("SMSModemPorts", modem.devicePath());
    ts->userSettings().setText("SMSAllowedSenders", "+61400111222, +61400333444");
    fill(ts);
    MessageRecorder recorder;
    boxes = &recorder;
    StationWindow station(ts.station());
    checked = &station;
    ASSERT_TRUE(station.load());
    const QStringList faults = auditEveryWindow(station);
    for (const QString& f : faults)
        ADD_FAILURE() << f.toStdString();
    for (const QString& f : dialogsOverTheirParents(station))
        ADD_FAILURE() << f.toStdString();
    checked = nullptr;
    bool ended = false;
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
}

class WindowTextTest : public ::testing::TestWithParam<ProbeRun> {};

TEST_P(WindowTextTest, EveryWindowShowsItsWholeTextsAndFitsTheScreen) {
    const ProbeRun& run = GetParam();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kProbeScale), QString::fromLatin1(run.scale));
    extra.insert(QString::fromLatin1(kFontSetupVariable), QString::fromLatin1(run.fonts));
    const screenprobe::Result probe = screenprobe::run(
        QStringLiteral("WindowTextProbe.*"), {run.screenWidth, run.screenHeight, run.scale}, extra, 400000);
    EXPECT_TRUE(probe.finished) << "the probe did not end in time";
    EXPECT_TRUE(probe.passed()) << probe.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    FontsAndScales, WindowTextTest, ::testing::ValuesIn(kRuns),
    [](const ::testing::TestParamInfo<ProbeRun>& info) {
        QString scale = QString::fromLatin1(info.param.scale);
        scale.replace(QLatin1Char('.'), QLatin1Char('_'));
        return QStringLiteral("%1_Scale%2").arg(QString::fromLatin1(info.param.fonts), scale).toStdString();
    });
