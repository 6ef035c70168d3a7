/*
 * Holds the project name, the button version and a test that runs through the areas. The name is
 * written to the database and handed to the window caption as it is typed, while the version goes
 * into the shared settings. The test runs in an AreaSweep, which calls back with the area to send
 * and whose finished signal returns the two buttons to rest. loadProjectName() reads the name from
 * its own table, apart from showStored(), which works from the settings.
 */
#include "config/ConfigOtherOptionsPage.h"

#include "config/AreasAllowed.h"
#include "config/ConfigPageContext.h"
#include "config/ConfigRecord.h"
#include "config/Configuration.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/NetSenders.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

using namespace configpage;

namespace {

// Names and captions run in step with kButtonVersions: an index means the same choice in the three
// arrays.
const char* const kVersionNames[kButtonVersionCount] = {
    "Set4ButtonVersionOption", "Set8ButtonVersionOption", "Set12ButtonVersionOption",
    "Set18ButtonVersionOption", "Set24ButtonVersionOption"};
const char* const kVersionCaptions[kButtonVersionCount] = {"4 Button Version", "8 Button Version (default)",
                                                           "12 Button Version", "18 Button Version",
                                                           "24 Button Version"};

} // namespace

ConfigOtherOptionsPage::ConfigOtherOptionsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The Project Name (optional)"), this));
    m_ProjectNameTextBox = named(new QLineEdit(this), "ProjectNameTextBox");
    layout->addWidget(m_ProjectNameTextBox);
    auto* frame4 = named(new QGroupBox(this), "Frame4");
    auto* versions = new QVBoxLayout(frame4);
    for (int i = 0; i < kButtonVersionCount; ++i) {
        m_versionOptions[i] =
            named(new QRadioButton(QString::fromLatin1(kVersionCaptions[i]), frame4), kVersionNames[i]);
        versions->addWidget(m_versionOptions[i]);
    }
    // Ticked before the connections below, so this default does not reach the settings by itself.
    m_versionOptions[1]->setChecked(true);
    layout->addWidget(frame4);
    auto* test = new QHBoxLayout;
    m_TestButton = named(new QPushButton(QStringLiteral("Test Areas 1-255"), this), "TestButton");
    m_StopTestButton = named(new QPushButton(QStringLiteral("Stop"), this), "StopTestButton");
    m_StopTestButton->setEnabled(false);
    test->addWidget(m_TestButton);
    test->addWidget(m_StopTestButton);
    test->addStretch();
    layout->addLayout(test);
    layout->addWidget(flagBox(m_context, kEditButtonsFlag, this));
    auto* english =
        new QCheckBox(QStringLiteral("Only show Areas and Presets that are named in English"), this);
    english->setEnabled(false);
    layout->addWidget(english);
    layout->addStretch();

    m_sweep = new AreaSweep(
        [this](int area) {
            // Without a link nothing is sent for this area.
            if (NetLink* net = m_context.configuration.netLink())
                GoAreaPreset(*net, area, 1);
        },
        this);

    for (int i = 0; i < kButtonVersionCount; ++i) {
        const int version = kButtonVersions[i];
        // The version is copied into the handler, as the loop variable is gone by the time it
        // runs. The button that loses its tick toggles too, and the test keeps it from storing its
        // number.
        connect(m_versionOptions[i], &QRadioButton::toggled, this, [this, version](bool on) {
            if (on)
                m_context.settings.buttonversion = version;
        });
    }
    connect(m_ProjectNameTextBox, &QLineEdit::textChanged, this,
            &ConfigOtherOptionsPage::ProjectNameTextBox_Change);
    connect(m_TestButton, &QPushButton::clicked, this, &ConfigOtherOptionsPage::TestButton_Click);
    connect(m_StopTestButton, &QPushButton::clicked, this, &ConfigOtherOptionsPage::StopTestButton_Click);
    connect(m_sweep, &AreaSweep::finished, this, [this] {
        m_TestButton->setEnabled(true);
        m_StopTestButton->setEnabled(false);
    });
}

void ConfigOtherOptionsPage::loadProjectName() {
    QSqlQuery q(m_context.station.MainDb());
    // A failed query is reported; an empty table is no error and leaves the field as it is.
    if (!q.exec(QStringLiteral("SELECT ProjectName FROM ProjectName ORDER BY rowid LIMIT 1")))
        m_context.addMonitor(QStringLiteral("ERROR ***"),
                             QStringLiteral("The project name could not be read: ") +
                                 db::sqlErrorText(q.lastError()));
    else if (q.next()) {
        const QString name = q.value(0).toString();
        // Closes the read before ProjectNameTextBox_Change() writes to the same table.
        q.finish();
        // Written back and shown as the caption even when it is unchanged.
        if (m_ProjectNameTextBox->text() == name)
            ProjectNameTextBox_Change(name);
        else
            m_ProjectNameTextBox->setText(name);
    }
}

void ConfigOtherOptionsPage::showStored() {
    ConfigFormSettings& settings = m_context.settings;
    // Goes back to the default choice; the edit-buttons box is left as it is.
    if (!settings.hasConfigRow()) {
        m_versionOptions[1]->setChecked(true);
        return;
    }
    // A stored number that matches none of the versions leaves the current choice standing.
    for (int i = 0; i < kButtonVersionCount; ++i) {
        if (kButtonVersions[i] == settings.buttonversion)
            m_versionOptions[i]->setChecked(true);
    }
    showFlag(findChild<QCheckBox*>(QString::fromLatin1(kEditButtonsFlag.name)), settings.editbuttons);
}

int ConfigOtherOptionsPage::chosenButtonVersion() const {
    for (int i = 0; i < kButtonVersionCount; ++i) {
        if (m_versionOptions[i]->isChecked())
            return kButtonVersions[i];
    }
    // No option is ticked.
    return 0;
}

// Runs for each change of the text, so typing a four-letter name stores it four times. A failed
// store goes to the monitor and not into a message box, which would interrupt the typing; the
// caption hook gets the new text either way.
void ConfigOtherOptionsPage::ProjectNameTextBox_Change(const QString& text) {
    QString error;
    if (!storeFirstRow(m_context.station.MainDb(), QStringLiteral("ProjectName"),
                       {{QStringLiteral("ProjectName"), text}}, &error))
        m_context.addMonitor(QStringLiteral("ERROR ***"),
                             QStringLiteral("The project name could not be stored: ") + error);
    Configuration::Hooks& hooks = m_context.configuration.hooks();
    if (hooks.setCaption)
        hooks.setCaption(QStringLiteral("Lumaroth - ") + text);
}

void ConfigOtherOptionsPage::TestButton_Click() {
    if (m_sweep->running())
        return;
    // Any answer other than Yes ends here with nothing sent.
    if (showMessage(
            this,
            QStringLiteral("This command will send Areas 1 to 255 to Preset 1, in 1 second intervals. Useful "
                           "for finding a particular circuit.\r\rAre you sure you wish to continue ?"),
            QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Switched before the start, so that a finished signal coming from within start() would still
    // leave the buttons at rest.
    m_TestButton->setEnabled(false);
    m_StopTestButton->setEnabled(true);
    m_sweep->start();
}

void ConfigOtherOptionsPage::StopTestButton_Click() {
    // The buttons are not touched here; the handler of the finished signal switches them back.
    m_sweep->stop();
}
