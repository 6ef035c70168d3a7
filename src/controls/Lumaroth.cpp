#include "controls/Lumaroth.h"

#include "core/MessageBox.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "core/TitleForm.h"
#include "core/Version.h"

#include <QLabel>
#include <QSqlQuery>
#include <QStatusBar>
#include <QVBoxLayout>

Lumaroth::Lumaroth(Station& station, QWidget* parent)
    : QMainWindow(parent), m_station(station), m_versionlabel(new QLabel(this)) {
    setObjectName(QStringLiteral("Lumaroth"));
    setWindowTitle(QStringLiteral("Lumaroth"));
    m_versionlabel->setObjectName(QStringLiteral("versionlabel"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addStretch();
    layout->addWidget(m_versionlabel, 0, Qt::AlignRight);
    setCentralWidget(central);
    statusBar();
    resize(900, 600);
    // The timers that run from the window's creation start with it.
    m_station.timers().start();
}

Lumaroth::~Lumaroth() {
    m_station.timers().stopAll();
}

bool Lumaroth::Form_Load() {
    QString error;
    if (!m_station.openMainDb(&error)) {
        showMessage(QStringLiteral("The Microsoft Jet database engine cannot open the file ") + m_station.PathtoDB() +
                        QStringLiteral(".  It is already opened exclusively by another user, or you need "
                                       "permission to view its data."),
                    QMessageBox::Critical);
        return false;
    }
    SchemaUpgrade(m_station).BringDatabaseUptoDate();

    m_versionlabel->setText(versionText());
    m_station.tables().resetChannelLevels();

    m_station.releaseTitleForm();
    return true;
}
