#pragma once

#include "controls/AreaNameStore.h"
#include "controls/ChannelRow.h"
#include "controls/LevelPackets.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <bitset>

class NetLink;
class QVBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class Station;

// "Adjust Lighting level presets": one area's current preset, followed on the
// network and recalled from here, the levels of its channels, and saving the
// levels into the current preset or into several others.
class PresetForm : public QWidget {
    Q_OBJECT
public:
    PresetForm(Station& station, NetLink& net, QWidget* parent = nullptr);

    // The contract with the inbox decoder: while EventsEnabled is false a
    // slider or preset change only updates the window; the decoder moves rows
    // only of CurrentArea and only while no slider is held.
    bool EventsEnabled = false;
    bool SliderDragging = false;
    int CurrentArea = 0;

    void Form_Load();
    // Brings the editor to the front showing `area` (1-255; anything else
    // shows none), as the operator's own choice would; not yet shown, it
    // opens over `opener`. While a seek runs, the area is the seek's: the
    // editor says so instead of changing it.
    void showArea(int area, QWidget* opener = nullptr);
    void AreaCombo_Click();
    void PresetCombo_Click();
    void SaveButton_Click();
    void SaveLevelstoAnotherPresetButton_Click();
    void Saveotherpresetsbutton_Click();
    void ExitOtherPresetsButton_Click();
    void exitbutton_Click();
    // Sends the save-preset message of the area and preset with its monitor
    // entry; false (nothing sent) for an area outside 1-255 or a preset
    // outside 1-96.
    bool SavePreset(int Area, int Preset);

    // Rows of the area's channels: one per row of AreaChannels, in channel
    // order; a load adds missing rows and asks for the levels of the rows in
    // view.
    void LoadChannelSliders();
    void UnloadControls();
    // Asks the network for one channel's level (channel 0: every channel).
    void RequestlevelofChannel(int Area, int Channel);
    // A level reported or set on the network, from the inbox decoder: moves
    // the row of the channel when the window shows that area and no slider is
    // held, sending nothing.
    void channelLevelChanged(int area, int channel, int levelByte, bool report);
    // A preset of an area reported or set on the network, from the inbox
    // decoder (area 0: every area), after it has been recorded as the area's
    // current preset.
    void presetReported(int area, int preset);
    ChannelRow* channelRow(int channel) const { return m_rows.value(channel); }
    QList<int> rowChannels() const { return m_rows.keys(); }

    void LevelScroll_Change(int channel);
    void ChannelDescTextBox_LostFocus(int channel);
    void ScrollIntervalTimer_Timer();

    // Channel seek: asks the area for every channel number, 0 to 255, one
    // every 150 ms, then records each channel that answered it.
    void seekchannelsbutton_Click();
    void StopChannelSeekbutton_Click();
    void ChannelSeekLabel_DblClick();
    void requestleveltimer_Timer();
    // From the seek's first step to its end, its question included.
    bool seeking() const { return m_seekArea != 0; }
    int seekChannel() const { return m_SeekChannel; }
    // The area the running seek asks and records; 0 while none runs.
    int seekArea() const { return m_seekArea; }

    void UnloadControlsTimer_Timer();
    void CheckPresetTimer_Timer();
    void checkforchangingpresettimer_Timer();
    void CallRefreshbuttonTimer_Timer();

    // The selected entries (0 when none).
    int selectedArea() const;
    int selectedPreset() const;
    // Whether rows are being loaded, a slice at a time.
    bool loadingRows() const { return m_rowLoad.active; }
    // Whether marked presets are being saved, one every 200 ms.
    bool savingOthers() const { return m_savingOthers; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTimer* makeTimer(const char* name, int interval, void (PresetForm::*tick)());
    void selectPresetQuietly(int preset);
    // The operator's pick of a preset, with the mouse or the keys or typed
    // as its number.
    void presetPicked(int row);
    void recallPreset(int area, int preset);
    // A preset recalled from here and not yet heard of on the network: the
    // box keeps showing it meanwhile.
    bool recallAwaited() const;
    // Follows the area's preset again once neither box has the focus.
    void followAgain();
    // Places the next rows of the load under way and asks for their levels.
    void loadRowsSlice();
    void endRowLoad();
    // Saves the next marked preset, or ends the saving.
    void saveNextOther();
    void endSavingOthers();
    void clearPresetLists();
    void showControls(bool shown);
    // Loads the chosen area's rows again, its seek offer left as it stands.
    void reloadArea();
    void updateSaveButtons();
    void Form_Unload();
    void fillPresetLists();
    bool offerSeek(int area);
    void startSeek(int area, int storedChannels);
    void endSeek();
    // What every end of a seek leaves: the boxes usable again, "Seek
    // Channels" as the configuration allows, no seek area.
    void closeSeek();
    // The channels that have answered the running seek so far.
    QList<int> foundChannels() const;
    void showOtherPresets(bool shown);
    void refreshNow();

    Station& m_station;
    NetLink& m_net;
    QComboBox* m_areaCombo = nullptr;
    QComboBox* m_presetCombo = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_saveOther = nullptr;
    QFrame* m_otherFrame = nullptr;
    QListWidget* m_otherPresets = nullptr;
    QPushButton* m_saveOthers = nullptr;
    QCheckBox* m_autoRefresh = nullptr;
    QPushButton* m_exit = nullptr;
    QScrollArea* m_rowsArea = nullptr;
    QWidget* m_controlsPicture = nullptr;
    QLabel* m_selectAreaLabel = nullptr;
    QTimer* m_unloadTimer = nullptr;
    QTimer* m_checkPresetTimer = nullptr;
    QTimer* m_followTimer = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QTimer* m_dragTimer = nullptr;
    QTimer* m_seekTimer = nullptr;
    QPushButton* m_seekButton = nullptr;
    QPushButton* m_stopSeek = nullptr;
    QLabel* m_seekLabel = nullptr;
    QProgressBar* m_seekProgress = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QMap<int, QPointer<ChannelRow>> m_rows;
    AreaNameStore m_names;
    int m_DraggedSlider = 0;
    int m_SeekChannel = 0;
    // The area of the running seek, taken once when it starts: its steps ask
    // it and its end records it, whatever the boxes show meanwhile.
    int m_seekArea = 0;
    // The channel numbers the running seek has asked for; only those can be
    // said not to have answered.
    std::bitset<256> m_seekAsked;
    // The channels of the seek's area reported since its first request: the
    // ones it found. A level the station heard before says nothing of whether
    // the device is still there.
    std::bitset<256> m_seekHeard;
    // The seek's end is asking whether to forget the channels that did not
    // answer: a close meanwhile leaves the end to finish.
    bool m_endingSeek = false;
    // How many channels the area of the running seek had stored when it began.
    int m_seekStoredChannels = 0;
    bool m_savingOthers = false;
    // The saving into marked presets under way: its area and the presets
    // still to save, taken when it starts.
    int m_othersArea = 0;
    QList<int> m_othersToSave;
    QTimer* m_saveOthersTimer = nullptr;
    // The load of rows under way, taken when it starts: a slice of rows at a
    // time so that reports and the operator come in between.
    struct RowLoad {
        bool active = false;
        int area = 0;
        quint64 generation = 0;
        levels::RequestWindow window;
        QList<std::pair<int, QString>> channels;
        qsizetype next = 0;
    } m_rowLoad;
    QTimer* m_rowLoadTimer = nullptr;
    // The preset a change of the box sent in the pick under way, if any: the
    // pick itself (activated) then sends nothing more.
    int m_pickSent = 0;
    // The last preset recalled from here, until the network tells of the area.
    int m_recallArea = 0;
    int m_recallPreset = 0;
    QElapsedTimer m_recallClock;
    bool m_unloaded = false;
    // The area chosen last: its rows are loaded as soon as the old ones go.
    bool m_loadAfterUnload = false;
    // Counts the removals of all rows, so a load that yields sees one that
    // happened meanwhile (another area chosen) and stops.
    quint64 m_rowsGeneration = 0;
    // An area without channels whose seek was offered or has just run: loads
    // that nobody asked for (a resize, a scroll, a preset followed) do not
    // offer it again; choosing an area or "Refresh Now" does.
    int m_seekOfferedArea = 0;
    // What showing the frame of other presets added to the window's height.
    int m_grownForOthers = 0;
};
