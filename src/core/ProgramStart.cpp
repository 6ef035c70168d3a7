#include "core/ProgramStart.h"

#include "core/DatabaseMaintenance.h"
#include "core/MessageBox.h"
#include "core/SingleInstance.h"
#include "core/Station.h"
#include "core/TitleForm.h"

#include <QCoreApplication>

ProgramStart::ProgramStart(Station& station) : m_station(station) {}

ProgramStart::~ProgramStart() = default;

std::optional<int> ProgramStart::Main(const std::function<bool()>& loadMainWindow) {
    TitleForm* title = m_station.titleForm();
    title->show();
    title->repaint();
    QCoreApplication::processEvents();

    if (!m_station.folder().ensureExists()) {
        showMessage(QStringLiteral("Lumaroth can not create its data folder %1").arg(m_station.folder().root()),
                    QMessageBox::Critical);
        return 1;
    }

    m_instance = std::make_unique<SingleInstance>(m_station.folder().root());
    if (!m_instance->tryAcquire()) {
        m_station.releaseTitleForm();
        showMessage(SingleInstance::refusalText(), QMessageBox::Critical);
        return 1;
    }

    title->setProgress(QStringLiteral("compacting Lumaroth.MDB"));
    DatabaseMaintenance maintenance(m_station);
    maintenance.writeMissingTemplates();
    if (!maintenance.CompactAndRepairDatabases()) {
        m_station.releaseTitleForm();
        return 1;
    }

    if (m_station.hasTitleForm())
        m_station.titleForm()->setProgress(QStringLiteral("Loading..."));

    if (!loadMainWindow()) {
        m_station.releaseTitleForm();
        return 1;
    }
    return std::nullopt;
}
