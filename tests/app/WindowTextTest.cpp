// Every window of the station, opened as the station opens it, shows each of
// its captions whole: labels, buttons, check boxes, options, tabs, column
// headers and the cells of its lists, at scale 1 and at 1.5, and fits on a
// control-room desktop at its default size.
//
// The scale factor has to be set before the application starts, so the test
// runs this executable again with the scale and a desktop-sized offscreen
// screen; the child process is the probe below, which the parent's
// environment switches on.
#include "app/StationWindow.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Monitor.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/DebugForm.h"
#include "devices/Devices.h"
#include "devices/Sensors.h"
#include "links/DocketryInterfaceForm.h"
#include "links/ExternalLinks.h"
#include "links/SmsAndBookingLinks.h"
#include "macros/editor/MacroEditor.h"
#include "macros/editor/MacroForm.h"
#include "planview/PlanView.h"
#include "scheduler/SchedulerWindows.h"
#include "scheduler/ShowSchedulesForm.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Set in the child's environment to the scale it runs at.
constexpr char kProbeScale[] = "LUMAROTH_WINDOW_TEXT_SCALE";

// A full-HD control-room desktop; at scale 1.5 it offers 1280 x 720.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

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

    static void settle() {
        // Deferred layouts and header sizes run on posted events.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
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

    // A text widget must lie whole inside its window.
    void clipped(const QString& name, const QWidget* w, const QString& text) {
        if (insideScrolledArea(w))
            return;
        const QRect seen = inSight(w);
        if (seen != w->rect())
            cut(name, w, text,
                QStringLiteral("shows %1 of its %2")
                    .arg(size(seen.width(), seen.height()), size(w->width(), w->height())));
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
        if (auto* bar = qobject_cast<QTabBar*>(w))
            return checkTabBar(bar, name);
        if (auto* header = qobject_cast<QHeaderView*>(w))
            return checkHeader(header, name);
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            return checkCells(view, name);
    }

    void checkLabel(QLabel* label, const QString& name) {
        const QString text = label->text();
        if (text.isEmpty() || label->pixmap().cacheKey() != 0)
            return;
        clipped(name, label, text);
        const QSize hint = label->sizeHint();
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            if (label->height() < need)
                cut(name, label, text,
                    QStringLiteral("is %1 high, its lines need %2").arg(label->height()).arg(need));
            return;
        }
        if (label->width() < hint.width() || label->height() < hint.height())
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

    void checkPushButton(QPushButton* button, const QString& name) {
        const QString text = drawn(button->text());
        if (text.isEmpty())
            return;
        clipped(name, button, text);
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

    void checkGroupBox(QGroupBox* box, const QString& name) {
        const QString title = drawn(box->title());
        if (title.isEmpty())
            return;
        const int need = box->fontMetrics().horizontalAdvance(title) + box->fontMetrics().height();
        if (box->width() < need)
            cut(name, box, title,
                QStringLiteral("is %1 wide, its title needs %2").arg(box->width()).arg(need));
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
        std::function<void(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                for (int c = 0; c < model->columnCount(parent); ++c) {
                    const QModelIndex index = model->index(r, c, parent);
                    const QRect cell = view->visualRect(index);
                    if (cell.isEmpty() || !seen.intersects(cell))
                        continue;
                    const QString text = index.data().toString();
                    // A free text whose whole text is on hover may be cut in its cell.
                    if (text.isEmpty() || index.data(Qt::ToolTipRole).toString() == text)
                        continue;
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
void fill(Station& station) {
    const QSqlDatabase db = station.MainDb();
    // Every step page of the macro editor allowed.
    execBound(db,
              QStringLiteral("UPDATE Config SET macrodynalite = 1, macrowavfiles = 1, macrocustomcodes = 1, "
                             "macroemail = 1, macrorunmacros = 1, macrocancelmacros = 1, macrostrandel = 1, "
                             "macrorollcall = 1, macrodynalitechannels = 1"));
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
    execBound(db, QStringLiteral("INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES "
                                 "(1, 12, 'Foyer sensor'), (1, 240, 'Atrium sensor')"));
    execBound(db, QStringLiteral("INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES "
                                 "('Sensors', 1, 12), ('Sensors', 1, 240)"));
    execBound(db, QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage, Losses) VALUES "
                                 "('Halogen 50W', 50, 5)"));
    Monitor& monitor = station.monitor();
    monitor.MonitorAdditem(QStringLiteral("Warning **"), QString(), QStringLiteral("Foyer Evening"),
                           monitor.nowStamp(), QStringLiteral("No answer from the node"),
                           QStringLiteral("12"), QStringLiteral("4"), QStringLiteral("7"),
                           QStringLiteral("100"));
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

struct WindowCase {
    const char* label;
    const char* objectName;
    // Opens the window as the station's command does (it may be modal).
    std::function<void(StationWindow&)> open;
    // Brings it into the state the operator looks at, once shown.
    std::function<void(QWidget*)> prepare;
};

const std::vector<WindowCase>& windows() {
    static const std::vector<WindowCase> table = {
        {"main window", "Lumaroth", [](StationWindow&) {}, {}},
        {"monitor", "MonitorListViewForm", [](StationWindow& s) { s.window()->Monitor_Click(); }, {}},
        {"configuration", "ConfigForm", [](StationWindow& s) { s.window()->Config_Click(); },
         [](QWidget* w) {
             // No password is set: the gate opens on an empty one.
             if (auto* ok = child<QPushButton>(w, "PWDokButton"))
                 ok->click();
         }},
        {"naming", "AreaNameForm", [](StationWindow& s) { s.window()->AreaName_Click(); }, {}},
        {"presets and levels", "PresetForm", [](StationWindow& s) { s.window()->LightLevel_Click(); }, {}},
        {"events", "EventsForm", [](StationWindow& s) { s.window()->Events_Click(); }, {}},
        {"schedule overview",
         "ShowSchedulesForm",
         [](StationWindow& s) { s.window()->Scheduler_Click(); },
         {}},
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
        {"e-mails", "emailForm", [](StationWindow& s) { s.window()->email_Click(); }, {}},
        {"custom codes", "CustomCodeForm", [](StationWindow& s) { s.window()->Captures_Click(); }, {}},
        {"spreadsheet link", "DDEform", [](StationWindow& s) { s.window()->DDE_Click(); }, {}},
        {"light boxes", "StrandelLightBoxForm", [](StationWindow& s) { s.window()->Strandel_Click(); }, {}},
        {"roll calls", "RollCallForm", [](StationWindow& s) { s.window()->RollCall_Click(); },
         [](QWidget* w) {
             if (auto* types = child<QListWidget>(w, "MasterDeviceListbox"))
                 types->setCurrentRow(0);
         }},
        {"macro editor", "MacroForm", [](StationWindow& s) { s.window()->Macros_Click(); },
         [](QWidget* w) {
             if (auto* tree = child<QTreeWidget>(w, "MacroTree"))
                 pressOn(tree, QStringLiteral("Foyer Evening"));
         }},
        {"direct control",
         "DirectControlForm",
         [](StationWindow& s) { s.window()->DirectControl_Click(); },
         {}},
        {"plan", "PlanViewForm", [](StationWindow& s) { s.window()->Plan_Click(); }, {}},
        {"sensors", "SensorForm", [](StationWindow& s) { s.window()->Sensor_Click(); }, {}},
        {"macros running", "ThreadsForm", [](StationWindow& s) { s.window()->MacrosRunning_Click(); }, {}},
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
         {}},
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
            audit.window(w, name);
            if (w == station.window())
                return;
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isModal())
                dialog->reject();
            else
                w->hide();
        });
        poll.start();
        c.open(station);
        if (!waitUntil([&] { return done; }, 20000))
            audit.faults << QStringLiteral("%1: the window did not open").arg(name);
    }
    return audit.faults;
}

} // namespace

// Runs in the child process only: the station with every window, at the
// scale the parent chose.
TEST(WindowTextProbe, EveryWindowAtThisScale) {
    if (qEnvironmentVariableIsEmpty(kProbeScale))
        GTEST_SKIP() << "started by WindowTextTest with a scale";
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    fill(ts.station());
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    const QStringList faults = auditEveryWindow(station);
    for (const QString& f : faults)
        ADD_FAILURE() << f.toStdString();
    bool ended = false;
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
}

class WindowTextTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowTextTest, EveryWindowShowsItsWholeTextsAndFitsTheScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"desktop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                              "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(kScreenWidth)
                   .arg(kScreenHeight)
                   .toUtf8());
    file.close();

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProbeScale), QString::fromLatin1(GetParam()));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(GetParam()));
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-platform"), QStringLiteral("offscreen:configfile=") + config,
                 QStringLiteral("--gtest_filter=WindowTextProbe.*")});
    ASSERT_TRUE(probe.waitForStarted(10000));
    QByteArray output;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += probe.readAll();
            return probe.state() == QProcess::NotRunning;
        },
        240000));
    output += probe.readAll();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowTextTest, ::testing::Values("1", "1.5"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '1' && info.param[1] == '\0' ? "Scale1"
                                                                                              : "Scale1_5");
                         });
