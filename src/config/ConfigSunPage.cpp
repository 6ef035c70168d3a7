/*
 * Edits the station's position as two unsigned numbers, each with a combo for its direction. Any
 * change of a box or combo runs updatePosition, which writes both signed values to the live
 * settings. Since showStored changes those same controls, it must guard the stored position while
 * filling them. The time zone is only displayed here; nothing on the page copies it to the
 * settings.
 */
#include "config/ConfigSunPage.h"

#include "config/ConfigPageContext.h"
#include "core/ConfigFormSettings.h"
#include "core/NumericText.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

using namespace configpage;

ConfigSunPage::ConfigSunPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* frame = new QGroupBox(QStringLiteral("Global Position"), this);
    auto* form = new QFormLayout(frame);
    m_LatTextbox = named(new QLineEdit(frame), "LatTextbox");
    m_NorthSouthCombo = named(new QComboBox(frame), "NorthSouthCombo");
    m_LongTextbox = named(new QLineEdit(frame), "LongTextbox");
    m_EastWestCombo = named(new QComboBox(frame), "EastWestCombo");
    m_TimeZoneTextBox = named(new QLineEdit(frame), "TimeZoneTextBox");
    m_DayLightNameLabel = named(literal::label(frame), "DayLightNameLabel");
    auto* lat = new QHBoxLayout;
    lat->addWidget(m_LatTextbox);
    lat->addWidget(m_NorthSouthCombo);
    auto* lon = new QHBoxLayout;
    lon->addWidget(m_LongTextbox);
    lon->addWidget(m_EastWestCombo);
    auto* tz = new QHBoxLayout;
    tz->addWidget(m_TimeZoneTextBox);
    tz->addWidget(new QLabel(QStringLiteral("(from GMT)"), frame));
    form->addRow(QStringLiteral("Latitude"), lat);
    form->addRow(QStringLiteral("Longitude"), lon);
    form->addRow(QStringLiteral("Time Zone"), tz);
    form->addRow(m_DayLightNameLabel);
    (new QVBoxLayout(this))->addWidget(frame);

    // From here on even texts set by the program rewrite the position, which showStored has to
    // allow for.
    connect(m_LatTextbox, &QLineEdit::textChanged, this, &ConfigSunPage::updatePosition);
    connect(m_LongTextbox, &QLineEdit::textChanged, this, &ConfigSunPage::updatePosition);
    connect(m_NorthSouthCombo, &QComboBox::currentIndexChanged, this, &ConfigSunPage::updatePosition);
    connect(m_EastWestCombo, &QComboBox::currentIndexChanged, this, &ConfigSunPage::updatePosition);
}

void ConfigSunPage::updatePosition() {
    // Only the combos give the sign: "-20" with North is 20 degrees north.
    const double lat = std::fabs(leadingNumber(m_LatTextbox->text()));
    const double lon = std::fabs(leadingNumber(m_LongTextbox->text()));
    // North and west are positive: "31.8" with South gives -31.8 and "115.95" with East gives
    // -115.95. A combo without a choice counts as South or East.
    m_context.settings.latitude = m_NorthSouthCombo->currentText() == QLatin1String("North") ? lat : -lat;
    m_context.settings.longitude = m_EastWestCombo->currentText() == QLatin1String("West") ? lon : -lon;
}

// Refills the combos on each call, so repeated calls add no duplicate entries. South and East come
// first, at index 0, which the index choices below rely on.
void ConfigSunPage::showStored() {
    // Emptying and filling a combo changes its current index. Unblocked, that would run
    // updatePosition and overwrite the stored position before it is read below.
    m_NorthSouthCombo->blockSignals(true);
    m_EastWestCombo->blockSignals(true);
    m_NorthSouthCombo->clear();
    m_NorthSouthCombo->addItems({QStringLiteral("South"), QStringLiteral("North")});
    m_EastWestCombo->clear();
    m_EastWestCombo->addItems({QStringLiteral("East"), QStringLiteral("West")});
    m_NorthSouthCombo->blockSignals(false);
    m_EastWestCombo->blockSignals(false);

    ConfigFormSettings& settings = m_context.settings;
    if (!settings.hasConfigRow()) {
        // The position of the design, the time zone typed.
        m_LatTextbox->setText(QStringLiteral("31.8"));
        m_LongTextbox->setText(QStringLiteral("115.95"));
        // Index 0 is South and East, so the live position becomes -31.8 and -115.95.
        m_NorthSouthCombo->setCurrentIndex(0);
        m_EastWestCombo->setCurrentIndex(0);
        m_TimeZoneTextBox->setEnabled(true);
        m_TimeZoneTextBox->setText(QStringLiteral("8"));
        // Leaves before the stored values are used; the daylight name label is not set in this
        // case.
        return;
    }
    // Showing the texts recomputes the position from the combos: keep the
    // stored signs for the combos that follow.
    const double latitude = settings.latitude;
    const double longitude = settings.longitude;
    // With 51.5 stored, this text meets a combo still on South and the live latitude turns to
    // -51.5; the copy taken above still holds 51.5 and selects North.
    m_LatTextbox->setText(numberText(std::fabs(latitude)));
    m_LongTextbox->setText(numberText(std::fabs(longitude)));
    m_DayLightNameLabel->setText(m_context.station.timeZone().daylightName());
    // With a stored row the zone can be read but not typed.
    m_TimeZoneTextBox->setEnabled(false);
    m_TimeZoneTextBox->setText(numberText(settings.timezone));
    // Exactly 0 shows as North and West.
    m_NorthSouthCombo->setCurrentIndex(latitude < 0 ? 0 : 1);
    m_EastWestCombo->setCurrentIndex(longitude < 0 ? 0 : 1);
    // Texts and combos signal only when they change, so this call makes the settings agree with
    // the page in every case.
    updatePosition();
}
