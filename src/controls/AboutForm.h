#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

// The about box: the program's version and a picture strip that runs across
// the window like a ticker while the box is open.
class AboutForm : public QDialog {
    Q_OBJECT
public:
    // Where the design places the strip, and where it comes back in from the right.
    static constexpr int kStripStartLeft = 120;
    static constexpr int kStripReentryLeft = 6500;
    static constexpr int kStripWidth = 14985;
    static constexpr int kStripStep = 5;

    explicit AboutForm(QWidget* parent = nullptr);

    void Form_Load();
    void Form_Unload();
    // One tick of the ticker: the strip moves left; once wholly out on the
    // left it comes back in from the right.
    void Timer1_Timer();

    // The strip's left edge in twips.
    int pictureLeft() const { return m_pictureLeft; }
    QTimer& Timer1() { return m_timer1; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void placePicture();

    QLabel* m_versionlabel = nullptr;
    QLabel* m_picture1 = nullptr;
    QTimer m_timer1;
    int m_pictureLeft = kStripStartLeft;
};
