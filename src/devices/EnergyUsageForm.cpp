/*
 * Lets the operator pick a first and a last day and runs EnergyUsageReport over them on a button
 * press. The run is synchronous: the form shows its waiting label, calls build(), hides the label
 * and then reports either the number of records or the error. The form deletes itself when closed,
 * so whoever keeps a pointer to it must notice that, as Energy does with a QPointer.
 */
#include "devices/EnergyUsageForm.h"

#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/EnergyUsageReport.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

EnergyUsageForm::EnergyUsageForm(Station& station, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_start(new QCalendarWidget(this)),
      m_end(new QCalendarWidget(this)),
      m_progress(new QLabel(QStringLiteral("...please wait, assembling report..."), this)) {
    setObjectName(QStringLiteral("EnergyUsageForm"));
    setWindowTitle(QStringLiteral("Produce Energy Usage Reports"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_start->setObjectName(QStringLiteral("StartDateMonthView"));
    m_end->setObjectName(QStringLiteral("EndDateMonthView"));
    m_progress->setObjectName(QStringLiteral("progresslabel"));
    m_progress->setAlignment(Qt::AlignCenter);
    // Hidden until a report runs; BuildEnergyUsageReport() shows it and hides it again.
    m_progress->hide();
    auto* create = new QPushButton(QStringLiteral("Create energyusage.db"), this);
    create->setObjectName(QStringLiteral("CreateEnergyUsageButton"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Start Date"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("End Date"), this), 0, 1);
    grid->addWidget(m_start, 1, 0);
    grid->addWidget(m_end, 1, 1);
    grid->addWidget(m_progress, 2, 0, 1, 2);
    grid->addWidget(create, 3, 0, 1, 2);

    // Both calendars start on the station clock's today, so pressing the button at once reports
    // that single day.
    const QDate today = m_station.clock().today();
    m_start->setSelectedDate(today);
    m_end->setSelectedDate(today);
    connect(create, &QPushButton::clicked, this, &EnergyUsageForm::BuildEnergyUsageReport);
}

void EnergyUsageForm::BuildEnergyUsageReport() {
    const QDate start = m_start->selectedDate();
    const QDate end = m_end->selectedDate();
    // Equal dates pass and give a report of one day. build() makes the same check, but here the
    // operator is warned before the waiting label appears.
    if (end < start) {
        showMessage(this, EnergyUsageReport::kEndBeforeStart, QMessageBox::Warning);
        return;
    }
    m_progress->show();
    // The label is placed and drawn now, before the report holds the station;
    // drawing it turns no event loop, so nothing else runs meanwhile.
    if (layout())
        layout()->activate();
    m_progress->repaint();
    const EnergyUsageReport::Result result = EnergyUsageReport(m_station).build(start, end);
    // Hidden before either message opens, so the label does not say "please wait" behind a
    // finished report.
    m_progress->hide();
    if (result.ok)
        showMessage(this,
                    EnergyUsageReport::completionText(result.records, m_station.folder().energyUsagePath()),
                    QMessageBox::Information);
    else
        showMessage(this, result.error, QMessageBox::Critical);
}
