#pragma once

#include "devices/LampCurves.h"

#include <QWidget>

class Station;
class QChartView;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;

// The load curve of one lamp type: its points, entered and deleted here,
// and the curve between them as text and as a chart.
class LampPropertiesForm : public QWidget {
    Q_OBJECT
public:
    explicit LampPropertiesForm(Station& station, QWidget* owner = nullptr);

    // The lamp type shown (key and description); a window on the screen
    // redraws at once, a hidden one when it is next activated.
    void setLampFitting(qint64 lampFittingId, const QString& description);
    qint64 LampFittingID() const { return m_lamp; }

    void ShowLampProperties();
    // Stores the typed point and rebuilds the curve; false when nothing was stored.
    bool enterPoint();
    // Asks, then removes the point of the grid's current row; the curve
    // stays as it was until the next point is entered.
    void deleteCurrentPoint();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The chart of the interpolated loads, by level.
    void drawCurve(const QList<LampCurves::Interpolated>& curve);
    LampCurves m_curves;
    qint64 m_lamp = 0;
    QLabel* m_fittingType;
    QLineEdit* m_level;
    QLineEdit* m_load;
    QPushButton* m_enter;
    QTableWidget* m_grid;
    QListWidget* m_list;
    QChartView* m_chart;
    QMenu* m_menu;
};
