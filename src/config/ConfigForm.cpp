#include "config/ConfigForm.h"

#include "config/AreasAllowed.h"
#include "config/ConfigCommsPage.h"
#include "config/ConfigEnergyPage.h"
#include "config/ConfigLightLevelsPage.h"
#include "config/ConfigLoggingPage.h"
#include "config/ConfigMacroComponentsPage.h"
#include "config/ConfigMenuItemsPage.h"
#include "config/ConfigNamesPage.h"
#include "config/ConfigOtherOptionsPage.h"
#include "config/ConfigPageContext.h"
#include "config/ConfigPasswordsPage.h"
#include "config/ConfigPlanviewPage.h"
#include "config/ConfigRecord.h"
#include "config/ConfigSmsPage.h"
#include "config/ConfigStartupPage.h"
#include "config/ConfigSunPage.h"
#include "config/Configuration.h"
#include "config/MailSettingsPage.h"
#include "config/PasswordStore.h"
#include "core/ConfigFormSettings.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"
#include "core/ui/TabRows.h"
#include "core/ui/WidgetMessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

using configpage::named;

ConfigForm::ConfigForm(Configuration& configuration, QWidget* parent)
    : QDialog(parent), m_configuration(configuration), m_station(configuration.station()),
      m_settings(configuration.station().config()),
      m_context(
          new ConfigPageContext{configuration, configuration.station(), configuration.station().config()}) {
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration Settings"));
    setModal(false);

    m_stack = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_stack);

    m_stack->addWidget(buildGate());

    auto* content = new QWidget(m_stack);
    auto* contentLayout = new QVBoxLayout(content);
    m_ConfigSSTab = named(new QTabWidget(content), "ConfigSSTab");
    // All the pages' tabs in sight, in a column beside the pages.
    auto* pagesRow = new QHBoxLayout;
    auto* tabRows = new TabRows(m_ConfigSSTab, content, Qt::Vertical);
    pagesRow->addWidget(tabRows, 0, Qt::AlignTop);
    pagesRow->addWidget(m_ConfigSSTab, 1);
    contentLayout->addLayout(pagesRow, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_OkButton = named(new QPushButton(QStringLiteral("Ok"), content), "OkButton");
    m_CancelButton = named(new QPushButton(QStringLiteral("Cancel"), content), "CancelButton");
    buttons->addWidget(m_OkButton);
    buttons->addWidget(m_CancelButton);
    contentLayout->addLayout(buttons);
    m_stack->addWidget(content);

    buildPages();
    // The rows were made before the pages: they take the tabs now, so that
    // the window's size has room for them from its first opening, not only
    // once the pages are first shown (it would widen then, and open wider
    // the next time, past a screen's edge where the operator put it).
    tabRows->sync();
    connect(m_OkButton, &QPushButton::clicked, this, [this] { OkButton_Click(); });
    connect(m_CancelButton, &QPushButton::clicked, this, &ConfigForm::CancelButton_Click);
    // Enter in a box must never press OK (which restarts the station) or
    // any other button of the dialog.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

ConfigForm::~ConfigForm() {
    // The pages work on the context until their last signal: they go first.
    delete m_stack;
}

QWidget* ConfigForm::buildGate() {
    m_PWDFrame = named(new QFrame(m_stack), "PWDFrame");
    m_PWDFrame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_PWDFrame);
    layout->addWidget(new QLabel(QStringLiteral("Enter Password"), m_PWDFrame));
    auto* why = new QLabel(
        QStringLiteral(
            "You need to enter a Password to configure Lumaroth, or see your network administrator"),
        m_PWDFrame);
    why->setWordWrap(true);
    layout->addWidget(why);
    m_PasswordTextbox = named(new QLineEdit(m_PWDFrame), "PasswordTextbox");
    m_PasswordTextbox->setEchoMode(QLineEdit::Password);
    m_PasswordTextbox->installEventFilter(this);
    layout->addWidget(m_PasswordTextbox);
    auto* row = new QHBoxLayout;
    auto* ok = named(new QPushButton(QStringLiteral("Ok"), m_PWDFrame), "PWDokButton");
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), m_PWDFrame), "PWDCancelbutton");
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ConfigForm::PWDokButton_Click);
    connect(cancel, &QPushButton::clicked, this, &ConfigForm::PWDCancelbutton_Click);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    layout->addStretch();
    return m_PWDFrame;
}

void ConfigForm::buildPages() {
    ConfigPageContext& context = *m_context;
    m_menuItems = new ConfigMenuItemsPage(context);
    m_ConfigSSTab->addTab(m_menuItems, QStringLiteral("Menu Items"));
    m_components = new ConfigMacroComponentsPage(context);
    m_ConfigSSTab->addTab(m_components, QStringLiteral("Macro Components"));
    m_sun = new ConfigSunPage(context);
    m_ConfigSSTab->addTab(m_sun, QStringLiteral("Sunrise/Sunset"));
    m_passwords = new ConfigPasswordsPage;
    m_ConfigSSTab->addTab(m_passwords, QStringLiteral("Passwords"));
    m_logging = new ConfigLoggingPage(context);
    m_ConfigSSTab->addTab(m_logging, QStringLiteral("Database Logging"));
    m_other = new ConfigOtherOptionsPage(context);
    m_ConfigSSTab->addTab(m_other, QStringLiteral("Other Options"));
    m_energy = new ConfigEnergyPage(context);
    m_ConfigSSTab->addTab(m_energy, QStringLiteral("Energy Usage Reporting"));
    m_levels = new ConfigLightLevelsPage(context);
    m_ConfigSSTab->addTab(m_levels, QStringLiteral("Light Level Settings"));
    m_comms = new ConfigCommsPage(context);
    m_ConfigSSTab->addTab(m_comms, QStringLiteral("Comms"));
    m_planview = new ConfigPlanviewPage(context);
    m_ConfigSSTab->addTab(m_planview, QStringLiteral("Planview"));
    m_startup = new ConfigStartupPage(context);
    m_ConfigSSTab->addTab(m_startup, QStringLiteral("Startup/Shutdown"));
    m_names = new ConfigNamesPage(context);
    m_ConfigSSTab->addTab(m_names, QStringLiteral("Area/Channel Names"));
    m_sms = new ConfigSmsPage(context);
    m_ConfigSSTab->addTab(m_sms, QStringLiteral("SMS Comms"));
    m_mailPage = new MailSettingsPage(m_configuration);
    m_ConfigSSTab->addTab(m_mailPage, QStringLiteral("Mail"));

    m_ConfigSSTab->addTab(new QWidget, QStringLiteral("reserved for future use"));
    m_ConfigSSTab->addTab(new QWidget, QStringLiteral("reserved for future use"));
}

bool ConfigForm::ConfigLoaded() const {
    return m_context->loaded;
}

AreaSweep& ConfigForm::areaSweep() {
    return m_other->areaSweep();
}

void ConfigForm::Form_Load() {
    m_context->loaded = false;
    // The stored settings become the live ones again.
    m_settings.load(m_station);
    m_comms->beginLoad();
    closeGate();
    m_other->loadProjectName();

    // The stored Config row, or the design state when there is none.
    m_menuItems->showStored();
    m_components->showStored();
    m_other->showStored();
    m_logging->showStored();
    m_sun->showStored();
    m_levels->showStored();
    m_energy->showStored();
    m_comms->showStored();
    m_startup->showStored();
    m_configuration.SetPermissions();

    m_names->load();
    m_comms->load();
    m_sms->load();
    m_startup->loadWatchDog();
    m_planview->load();
    m_mailPage->load();
    m_context->loaded = true;
    m_loadedState = enteredState();
}

void ConfigForm::closeGate() {
    // The gate closes at every load, and typed passwords are forgotten.
    m_PasswordTextbox->clear();
    m_passwords->clear();
    m_stack->setCurrentWidget(m_PWDFrame);
    m_ConfigSSTab->setEnabled(false);
}

QHash<const QWidget*, QString> ConfigForm::enteredState() const {
    // What the operator can change on the pages, each value by its control:
    // bringing a page forward reorders the controls, so order means nothing.
    // The password that opens the pages is no setting.
    QHash<const QWidget*, QString> state;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (m_PWDFrame->isAncestorOf(w))
            continue;
        if (auto* check = qobject_cast<QCheckBox*>(w))
            state.insert(w, QString::number(check->checkState()));
        else if (auto* option = qobject_cast<QRadioButton*>(w))
            state.insert(w, QString::number(option->isChecked()));
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            state.insert(w, edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            state.insert(w, combo->currentText());
    }
    return state;
}

bool ConfigForm::changedSinceLoad() const {
    const QHash<const QWidget*, QString> now = enteredState();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto loaded = m_loadedState.constFind(it.key());
        if (loaded != m_loadedState.cend() && *loaded != it.value())
            return true;
    }
    return false;
}

void ConfigForm::reject() {
    if (m_saving)
        return;
    // Escape is quickly pressed: changed settings are dropped only when asked.
    if (gateOpen() && changedSinceLoad() &&
        showMessage(this, QStringLiteral("Drop the changed settings?"), QMessageBox::Question,
                    QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::No) != QMessageBox::Yes)
        return;
    CancelButton_Click();
}

bool ConfigForm::gateOpen() const {
    return m_stack->currentWidget() != m_PWDFrame;
}

void ConfigForm::openGate() {
    m_stack->setCurrentIndex(1);
    m_ConfigSSTab->setEnabled(true);
}

void ConfigForm::PWDokButton_Click() {
    QString error;
    switch (PasswordStore(m_station.MainDb()).check(m_PasswordTextbox->text(), &error)) {
    case PasswordStore::Gate::Open:
        if (!error.isEmpty())
            m_context->addMonitor(QStringLiteral("Warning **"),
                                  QStringLiteral("The configuration password could not be stored hashed: ") +
                                      error);
        openGate();
        break;
    case PasswordStore::Gate::Incorrect:
        showMessage(this, QStringLiteral("password incorrect"), QMessageBox::Critical);
        m_PasswordTextbox->clear();
        break;
    case PasswordStore::Gate::Failed:
        showMessage(this, QStringLiteral("The password could not be checked: ") + error,
                    QMessageBox::Critical);
        m_PasswordTextbox->clear();
        break;
    }
}

void ConfigForm::CancelButton_Click() {
    hide();
    // Unsaved edits stop being live: the stored settings come back at once.
    Form_Load();
}

void ConfigForm::hideEvent(QHideEvent* event) {
    // A sweep runs only while its dialog is open.
    areaSweep().stop();
    // The size it had is the one it comes back at, the operator's own
    // included: a window never given a size by the program is sized to its
    // hint again at each showing, and a size the window system reports (the
    // operator's hand) does not count as given.
    setAttribute(Qt::WA_Resized);
    QDialog::hideEvent(event);
}

void ConfigForm::closeEvent(QCloseEvent* event) {
    // Closed by the station's own shutdown: nothing to put back.
    if (!isVisible() || !m_station.mainDbOpen()) {
        event->accept();
        return;
    }
    // The settings are being saved: the restart follows, over this window.
    if (m_saving) {
        event->ignore();
        return;
    }
    event->ignore();
    CancelButton_Click();
}

bool ConfigForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == m_PasswordTextbox) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            PWDokButton_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ConfigForm::OkButton_Click() {
    if (!m_passwords->confirmed()) {
        showMessage(this,
                    QStringLiteral("you have entered a new password but the confirmation is not the same"),
                    QMessageBox::Information);
        return false;
    }
    if (!m_comms->checkEntries())
        return false;
    // The announcement to the servers comes first: no box may show while
    // the transaction is open, and two of its failures end the save.
    if (!m_comms->SaveCommsSettings())
        return false;
    setEnabled(false);
    m_saving = true;
    QString failure;
    if (!save(&failure)) {
        // Nothing was written: the operator may mend the cause and try again.
        m_saving = false;
        setEnabled(true);
        showMessage(this, QStringLiteral("The settings could not be saved: ") + failure,
                    QMessageBox::Critical);
        return false;
    }
    m_mailPage->save();
    m_configuration.SetPermissions();
    if (m_configuration.hooks().GetCommsMethod)
        m_configuration.hooks().GetCommsMethod();
    // The box is about this window, which the operator may have put away
    // while the save ran (minimised with the main window, or turned to
    // another): it comes back in front first, and goes only once the box is
    // answered.
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        show();
    raise();
    activateWindow();
    showMessage(this, QStringLiteral("Lumaroth needs to be restarted"), QMessageBox::Information);
    m_saving = false;
    hide();
    if (m_configuration.hooks().restart)
        m_configuration.hooks().restart();
    return true;
}

bool ConfigForm::save(QString* failure) {
    // The password, the settings and the comms are one change: all or none.
    TransactionGuard transaction(m_station.MainDb(), QStringLiteral("Saving the configuration"));
    if (!transaction.isOpen()) {
        *failure = transaction.reported();
        return false;
    }
    if (!m_passwords->newPassword().isEmpty()) {
        QString error;
        if (!PasswordStore(m_station.MainDb()).store(m_passwords->newPassword(), &error)) {
            *failure = QStringLiteral("Password: ") + error;
            transaction.rollback(*failure);
            return false;
        }
    }
    if (!writeConfig(failure) || !writeComms(m_station.MainDb(), m_comms->entries(), failure)) {
        transaction.rollback(*failure);
        return false;
    }
    if (!transaction.commit()) {
        *failure = transaction.reported();
        return false;
    }
    return true;
}

bool ConfigForm::writeConfig(QString* failure) {
    ConfigEntries entries;
    entries.buttonversion = m_other->chosenButtonVersion();
    m_logging->collect(entries);
    m_sun->updatePosition();
    entries.releaserate = m_comms->releaseRate();
    // The computer's offset, whatever the box shows.
    entries.timezone = -m_station.timeZone().GetUTCOffsetHours();
    QString error;
    if (!storeFirstRow(m_station.MainDb(), QStringLiteral("Config"), configFields(m_settings, entries),
                       &error)) {
        *failure = QStringLiteral("Config: ") + error;
        return false;
    }
    return true;
}
