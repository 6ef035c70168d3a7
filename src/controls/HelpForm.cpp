/*
 * Shows built-in HTML help pages in a window with Contents and Back buttons, and maps the object
 * name of a window to the page that explains it. The constructor registers the resources and wires
 * the browser but loads no page, so a caller follows it with showContents() or showPage(), for
 * instance with the result of pageFor(). The browser holds the current page and the history, and
 * its signals keep the title and the Back button in step.
 */
#include "controls/HelpForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// The pages live in the core library's resources, whose initialiser the
// linker keeps only when something refers to it.
static void loadHelpResources() {
    // The static initialiser runs once, however many help windows are made. Q_INIT_RESOURCE must
    // stay outside any namespace, so this function cannot move into one.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(loaded);
}

// Qt::Window keeps this a window of its own even when a parent is given.
HelpForm::HelpForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    loadHelpResources();
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("Lumaroth Help"));

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setOpenLinks(true);
    // Links to other pages are followed in the browser; links to outside addresses are not opened.
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({QStringLiteral(":/help")});

    auto* contents = new QPushButton(QStringLiteral("Contents"), this);
    contents->setObjectName(QStringLiteral("ContentsButton"));
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("BackButton"));
    // Nothing has been visited yet; backwardAvailable switches the button from here on.
    back->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, &HelpForm::showContents);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // The signal comes once the new page is loaded, so the title read here is that page's. A page
    // without a title gives the plain window title.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Lumaroth Help")
                                       : QStringLiteral("Lumaroth Help - ") + title);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    resize(640, 520);
}

QUrl HelpForm::contentsPage() {
    return QUrl(QStringLiteral("qrc:/help/index.html"));
}

// Names are compared exactly, including case, and the first match wins: "FindTextForm" gives
// macros.html, while "findtextform" gives the contents page. A new entry needs a page of that file
// name in the help resources.
QUrl HelpForm::pageFor(const QString& windowName) {
    static const struct {
        const char* page;
        std::initializer_list<const char*> windows;
    } pages[] = {
        {"setup", {"ConfigForm"}},
        {"mainwindow", {"Lumaroth"}},
        {"names", {"AreaNameForm"}},
        {"macros", {"MacroForm", "FindTextForm", "ThreadsForm"}},
        {"panel", {"ButtonAssignmentForm"}},
        {"events", {"EventsForm", "CustomCodeForm"}},
        {"scheduler",
         {"SchedulerForm", "ShowSchedulesForm", "ScheduleGroupsForm", "ScheduleRenameGroupForm"}},
        {"planview",
         {"PlanViewForm", "PlanViewTreeToolBoxForm", "IndicatorSetupForm", "FloatingPresetComboForm"}},
        {"mail", {"emailForm", "AddressBookDialog"}},
        {"sensors", {"SensorForm", "SensorPropertiesForm", "AddNewSensorForm"}},
        {"rollcalls", {"RollCallForm", "RollCallProgressForm"}},
        {"energy",
         {"EnergyUsageForm", "LampTypeForm", "LampTypeEditForm", "LampPropertiesForm", "LampsOnChannelsForm",
          "StrandelLightBoxForm", "StrandelChannelLevelsForm"}},
        {"links", {"GPRSForm", "DocketryInterfaceForm"}},
        {"windows", {"PresetForm", "DirectControlForm", "MonitorListViewForm"}},
    };
    for (const auto& entry : pages) {
        for (const char* window : entry.windows) {
            if (windowName == QLatin1String(window))
                return QUrl(QStringLiteral("qrc:/help/%1.html").arg(QLatin1String(entry.page)));
        }
    }
    return contentsPage();
}

void HelpForm::showContents() {
    showPage(contentsPage());
}

// The page already shown is loaded anew; another goes through setSource, which adds to the history
// that Back walks. The whole address is compared, so the same page with an anchor counts as
// another.
void HelpForm::showPage(const QUrl& page) {
    if (m_browser->source() == page)
        m_browser->reload();
    else
        m_browser->setSource(page);
}
