#pragma once

#include "planview/IndicatorSetupStore.h"
#include "planview/PictureDrawer.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class PlanView;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QWindow;

// The modeless dialog that edits one indicator of the shown plan picture: the
// area it follows, the colour and icon rules of that area on the picture, the
// area's default colour there, and the channels its floating panel controls.
// Every change is written at once. It closes itself when another of the
// station's windows becomes active, but not for its own dialogs.
class IndicatorSetupForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBasicWidth = 5745;    // twips
    static constexpr int kAdvancedWidth = 9165; // twips
    static constexpr qint64 kStartColour = 65535;
    static constexpr qint64 kStartDefaultColour = 255;
    static constexpr int kChannels = 255;

    // Reads the picture and the selected indicator of the plan window; owned
    // by `parent`, the window that opens it, which it stays above.
    explicit IndicatorSetupForm(PlanView& owner, QWidget* parent = nullptr);
    ~IndicatorSetupForm() override;

    // The colour dialog: the colour chosen, none when the operator cancels.
    using ColourChooser = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;
    // The open-file dialog, opened in `folder`, with its name filters,
    // `selectedFilter` preselected; none when the operator cancels.
    using FileChooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& folder, const QStringList& filters, const QString& selectedFilter)>;
    ColourChooser chooseColour;
    FileChooser chooseFile;

    // The indicator edited, found by the refresh; 0 while it has no stored row.
    qint64 EditedIndicatorID = 0;
    // The picture file chosen last in this dialog; served to every Enter.
    QString chosenIcon() const { return m_chosenIcon; }
    qint64 colourValue() const { return m_colour; }
    qint64 defaultColourValue() const { return m_defaultColour; }

    void RefreshIndicatorSetup();
    void AreaCombo_Click();
    void EnterButton_Click();
    void IndicatorFlexGrid_Click();
    void IndicatorFlexGrid_KeyDown(int KeyCode);
    void IndicatorFlexGrid_LostFocus();
    void ColourLabel_Click();
    void DefaultColourLabel_Click();
    void IconPicture_Click();
    void AdvancedButton_Click();
    // Icons of the rules and of the preview still being drawn; they are put
    // in when they come.
    int iconsDrawing() const { return int(m_gridDrawings.size()) + (m_previewDrawing != 0 ? 1 : 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class OwnDialog;
    void buildControls();
    // The width of the form shown (basic or advanced), or what its texts need.
    void fitWidth();
    void Form_Load();
    void ChannelListBox_ItemCheck(QListWidgetItem* item);
    void SwitchingListbox_ItemCheck(QListWidgetItem* item);
    void focusWindowChanged(QWindow* window);
    bool ownsWindow(QWindow* window) const;
    void setColour(QLabel* label, qint64* value, qint64 colour);
    std::optional<qint64> askColour(qint64 current);
    void message(const QString& text);
    void afterRulesChanged();
    void addDebug(const QString& line);
    // A write that failed, told to the operator.
    void reportFailure(const QString& text);
    QString pictureKey() const;
    int selectedIndicator() const;
    // The rules' icons, drawn 16 pixels square into the rows that name them.
    void drawGridIcons(const QHash<QString, QList<int>>& rowsByIcon);
    void dropGridIcons();
    // The chosen icon, drawn into the preview.
    void drawPreview();
    // Drawing frees a place on `mounts`: the icons refused as it was stuck
    // there (or everywhere) are asked again; those of other mounts wait.
    void drawingUnstuck(const QStringList& mounts);
    // Has an icon file drawn in its turn and hands it on drawn into `size`,
    // or none (the trace says why), and, when it was refused as drawing was
    // stuck, the mount that held it (empty: everywhere); the ticket names
    // the request.
    using StuckOn = std::optional<QString>;
    quint64 drawIcon(const QString& icon, PictureDrawer::Turn turn, QSize size,
                     std::function<void(const std::optional<QPixmap>&, const StuckOn& stuckOn)> done);

    PlanView& m_owner;
    IndicatorSetupStore m_store;
    QComboBox* m_areaCombo = nullptr;
    QComboBox* m_presetCombo = nullptr;
    QLabel* m_colourLabel = nullptr;
    QLabel* m_iconPicture = nullptr;
    QPushButton* m_enterButton = nullptr;
    QTableWidget* m_grid = nullptr;
    QLabel* m_defaultColourLabel = nullptr;
    QPushButton* m_advancedButton = nullptr;
    QWidget* m_channelPanel = nullptr;
    QListWidget* m_channelList = nullptr;
    QListWidget* m_switchingList = nullptr;

    qint64 m_colour = kStartColour;
    qint64 m_defaultColour = kStartDefaultColour;
    QString m_chosenIcon;
    QList<quint64> m_gridDrawings;
    quint64 m_previewDrawing = 0;
    // Icons refused as drawing was stuck, asked again once it is not: the
    // rules' by their rows, and the preview's.
    QHash<QString, QList<int>> m_gridStuck;
    QHash<QString, QString> m_gridStuckOn;
    StuckOn m_previewStuck;
    // The tick each entry had when its handler last ran: a renamed entry
    // reports a change too, and only a tick that changed may act.
    std::vector<bool> m_channelTicks;
    std::vector<bool> m_switchingTicks;
    // The dialog's own colour, file and message boxes are up.
    int m_ownDialogs = 0;
    // The dialog (or one of its own boxes) has had the focus: only a move
    // after that is the operator's move to another window.
    bool m_hadFocus = false;
};
