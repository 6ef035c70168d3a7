#pragma once

#include <QMainWindow>

class Station;
class QLabel;

// The station's main window. Its load is the station's start-up sequence.
class Lumaroth : public QMainWindow {
    Q_OBJECT
public:
    explicit Lumaroth(Station& station, QWidget* parent = nullptr);
    ~Lumaroth() override;

    // The start-up sequence; false when the station cannot go on (the reason
    // has been shown).
    bool Form_Load();

    Station& station() { return m_station; }

private:
    Station& m_station;
    QLabel* m_versionlabel;
};
