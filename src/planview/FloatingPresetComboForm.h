#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <array>

class PlanView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWindow;

// The small panel an indicator opens for its area: recalls a preset and
// follows the area's current one, and (shown on demand) one row per channel
// the indicator controls, with a slider or On and Off, the level in percent
// and an option that flashes the channel. It closes itself as soon as another
// of the station's windows becomes active.
class FloatingPresetComboForm : public QWidget {
    Q_OBJECT
public:
    // Sizes of the panel in twips.
    static constexpr int kWidth = 4200;
    static constexpr int kCollapsedHeight = 1035;
    static constexpr int kExpandedBase = 1735;
    static constexpr int kRowHeight = 300;
    static constexpr int kMaxRows = 255;
    // The preset check gives up after this many ticks.
    static constexpr int kPresetCheckTicks = 10;

    explicit FloatingPresetComboForm(PlanView& owner, QWidget* parent = nullptr);
    ~FloatingPresetComboForm() override;

    // Set by the opener before the panel is shown.
    qint16 IndicatorArea = 0;
    qint32 PlanIndicatorID = 0;

    // Fills the preset list with the area's 96 presets and their names.
    void fillPresets(int area);

    void Form_Activate();
    void Form_Deactivate();
    void GoButton_Click();
    void SavetoPresetButton_Click();
    void ChannelsButton_Click();
    void RefreshButton_Click();
    void CheckPresetTimer_Timer();
    void LevelScroll_Change(int r);
    void LevelScroll_MouseDown(int r);
    void LevelScroll_MouseUp(int r);
    void ScrollIntervalTimer_Timer();
    void OnButton_Click(int r);
    void OffButton_Click(int r);
    void FlashOption_MouseUp(int r);
    void Flashchanneltimer_Timer();
    void UnloadTimer_Timer();

    QTimer& CheckPresetTimer() { return m_checkPresetTimer; }
    QTimer& Flashchanneltimer() { return m_flashchanneltimer; }
    QTimer& ScrollIntervalTimer() { return m_scrollIntervalTimer; }
    QTimer& UnloadTimer() { return m_unloadTimer; }

    int ChannelRowCount() const { return m_channelRowCount; }
    bool channelsShown() const { return m_channelsShown; }
    int flashingRow() const { return m_flashingRow; }
    int presetCheckTicks() const { return m_presetCheckTicks; }
    // True while Refresh waits for the levels.
    bool refreshing() const { return m_refreshWait.isActive(); }
    // The channel of row r (1 upward); 0 for a row not built.
    int rowChannel(int r) const;
    // Closed, and about to go.
    bool isClosing() const { return m_closing; }

    QComboBox* PresetCombo() const { return m_presetCombo; }
    QPushButton* GoButton() const { return m_goButton; }
    QPushButton* ChannelsButton() const { return m_channelsButton; }
    QPushButton* RefreshButton() const { return m_refreshButton; }
    QPushButton* SavetoPresetButton() const { return m_savetoPresetButton; }
    QWidget* Picture1() const { return m_picture1; }
    // The controls of row r, or null for a row never created.
    QLineEdit* ChannelNameTextBox(int r) const;
    QSlider* LevelScroll(int r) const;
    QPushButton* OffButton(int r) const;
    QPushButton* OnButton(int r) const;
    QLabel* PercentageLabel(int r) const;
    QRadioButton* FlashOption(int r) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Widens the box, and the panel with it, to the longest entry; the
    // buttons keep their places at the right.
    void fitWidth();
    struct Row {
        QLineEdit* name = nullptr;
        QSlider* level = nullptr;
        QPushButton* off = nullptr;
        QPushButton* on = nullptr;
        QLabel* percentage = nullptr;
        QRadioButton* flash = nullptr;
        int channel = 0;
    };
    void Form_Load();
    void Form_Resize();
    void setPanelHeight(int twips);
    void showExpandedControls();
    Row& ensureRow(int r);
    const Row* row(int r) const;
    int rowOf(QObject* control) const;
    void sendLevel(int r, int levelByte);
    void stopFlashing();
    void refreshWaitEnded();
    void focusWindowChanged(QWindow* window);
    bool ownWindow(QWindow* window) const;

    PlanView& m_owner;
    QComboBox* m_presetCombo = nullptr;
    QPushButton* m_goButton = nullptr;
    QPushButton* m_channelsButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_savetoPresetButton = nullptr;
    QWidget* m_picture1 = nullptr;
    QList<Row> m_rows; // row r at r - 1
    QTimer m_checkPresetTimer;
    QTimer m_flashchanneltimer;
    QTimer m_scrollIntervalTimer;
    QTimer m_unloadTimer;
    // Refresh goes on from this once its wait has passed; the clock checks
    // that a timer firing early does not cut the wait short.
    QTimer m_refreshWait;
    QElapsedTimer m_refreshClock;
    qint64 m_refreshWaitMs = 0;

    // Pixels the panel is wider than its design, so the longest entry of
    // the preset list shows whole.
    int m_extraWidth = 0;
    int m_channelRowCount = 0;
    bool m_channelsShown = false;
    bool m_saveOffered = false;
    int m_flashingRow = 0;
    int m_flashSavedLevel = 0;
    int m_draggedRow = 0;
    int m_presetCheckTicks = 0;
    // Whether the panel is the active one among the station's windows.
    bool m_active = false;
    bool m_closing = false;
};
