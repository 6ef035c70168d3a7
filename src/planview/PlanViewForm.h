#pragma once

#include "planview/PlanGeometry.h"
#include "planview/PlanLooks.h"
#include "planview/PlanViewStore.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PlanView;
class CadImageItem;
class DimItem;
class IndicatorImageItem;
class IndicatorShapeItem;
class QAction;
class PlanIcons;
class PlanScene;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QRubberBand;
namespace planpicture {
struct Read;
}

// The plan window: one floor-plan picture in a viewport with the indicators of
// its areas on top. The scene's unit is the twip; the view shows it at a fixed
// 15 twips a pixel, and zoom and pan are the picture item's own rectangle, so
// the stored fractions of the viewport apply as they stand.
//
// The window's life is in PlanViewForm.cpp; the rest is split by concern:
// PlanViewFormScene.cpp (the items, mouse and keys), PlanViewFormMenus.cpp,
// PlanViewFormCommands.cpp (the operator's actions on indicators),
// PlanViewFormPersistence.cpp (views, pictures, places) and
// PlanViewFormAreas.cpp (following the areas' presets).
class PlanViewForm : public QMainWindow {
    Q_OBJECT
public:
    // The indicator sizes of the size menu, in twips, by position.
    static constexpr std::array<int, 5> kIndicatorSizes{400, 300, 150, 75, 50};
    static constexpr int kTemplateSize = 375;
    static constexpr int kResizeDelayMs = 300;
    // A slice of a large placing places (or removes) at most this many
    // indicators, and ends once it has run this long having placed at least
    // the least: preset reports and the rest of the station get their turn
    // between two slices. A placing of no more than a slice's worth is done
    // whole in the call that asks for it.
    static constexpr int kPlaceSliceCount = 100;
    static constexpr int kPlaceSliceMs = 20;
    static constexpr int kPlaceSliceLeast = 16;

    explicit PlanViewForm(PlanView& owner, QWidget* parent = nullptr);
    ~PlanViewForm() override;

    // Full path of the shown picture; empty while none is shown.
    QString PicturePath;
    // The indicator an action applies to.
    qint16 SelectedIndicator = 0;
    // The copy buffer of indicators.
    QVariant IndicatorClipboard;

    // The stored name of the shown picture, by which its indicators and rules are found.
    QString pictureKey() const { return PicturePath.isEmpty() ? QString() : m_pictureKey; }
    // The saved view last shown (0 = none); the resize finds it again by this id.
    qint32 shownViewId() const { return m_shownViewId; }

    // Places every indicator of the shown picture from its stored fractions and
    // brings the picture's areas up to date. A picture of a few indicators is
    // placed whole at once; a larger one in slices from a timer, so that
    // preset reports are followed meanwhile. The window and its view tree
    // take no input, and the view is not painted, until the placing ends. A
    // call while a placing is under way begins it again over the picture's
    // present place.
    void GetIndicators();
    // Indicators are being placed.
    bool placingIndicators() const { return m_placing.has_value(); }
    // Runs `then` once the placing under way has placed its last indicator,
    // at once when none is under way. A view shown meanwhile drops it with
    // the placing, and so does the window's closing.
    void whenPlaced(std::function<void()> then);
    // The timer's slice of placing.
    void PlaceIndicatorsTimer_Timer();
    // Gives every indicator of one area the look of that area's preset.
    void IndicatorChange(int Area, int Preset);
    // Recolours the picture's areas from the known presets and asks the
    // network for the areas whose preset is not known yet.
    void CheckAreaPresetArray();
    // Sets the size of the stored indicators of the picture whose mark is shown.
    void IndicatorSizeMenuItem_Click(int Index);
    void ZoomtoExtentsMenuItem_Click();
    void FadedDrawingMenuItem_Click();
    void ExitMenuItem_Click();
    void Form_Activate();
    void ResizeTimer_Timer();

    // Loads a saved view: its picture (when another one) and place at once,
    // its indicators in slices, and its indicator size and name once they are
    // placed. A view shown while another's indicators are placed takes over.
    void showView(qint32 TreeView_ID);
    // The name of the shown view, as the picture frame's caption.
    void setViewCaption(const QString& caption);
    QString viewCaption() const;
    // The checked position of the indicator size menu; none when none is checked.
    std::optional<int> checkedIndicatorSize() const;
    // Shows what a drawing of the picture file gave, under its stored name.
    bool showPicture(const QString& path, const QString& key, const planpicture::Read& read);
    // The shown picture is still being drawn; the view is shown meanwhile,
    // and the picture put in when it comes. A file that cannot be drawn, or
    // would cost more than a plan picture may, leaves the viewport empty but
    // for a line that says why.
    bool pictureDrawing() const { return m_pictureTicket != 0; }
    // Icons asked for and not drawn yet; their indicators show their colour meanwhile.
    int iconsDrawing() const;
    // Reads the picture's colour rules again (after they were changed).
    void refreshRules();

    // The rubber band and the picture's menu, in twips of the viewport.
    void CADImage_MouseDown(Qt::MouseButton button, QPointF twips);
    void CADImage_MouseMove(Qt::MouseButtons buttons, QPointF twips);
    void CADImage_MouseUp(Qt::MouseButton button, QPointF twips);

    // Placing indicators; a locked plan view takes no press on an indicator.
    void AddNewIndicator();
    void FlashnewIconTimer_Timer();
    QTimer& FlashnewIconTimer() { return m_flashnewIconTimer; }
    // A press on indicator Index, `offset` from its top-left corner (twips).
    void Indicator_MouseDown(int Index, Qt::MouseButton button, QPointF offset);
    // A dragged indicator dropped at a point of the picture (twips from its corner).
    void CADImage_DragDrop(int Index, QPointF onPicture);
    void IndicatorSelectedTextbox_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The indicator menu's "Setup": the setup dialog of the selected indicator, modeless.
    void SetupIcon_Click();
    // Stores where indicator n stands on the shown picture; false when it was not stored.
    bool SaveIndicatorPosition(int n);
    // Copy, paste and delete of single indicators.
    void CopyIcon_Click();
    void PasteIcon_Click();
    void DeleteIcon_Click();
    QAction* PasteIcon() const { return m_pasteIcon; }
    // The right-click point, as the picture's menu sets it before it opens.
    void setRightClickPoint(QPointF twips) { m_rightClickPoint = twips; }
    int draggedIndicator() const { return m_dragIndex; }
    QLineEdit* IndicatorSelectedTextbox() const { return m_selectedTextbox; }
    QMenu* RightMouseonIndicator() const { return m_rightMouseonIndicator; }

    // The indicator's own actions: its area's floating panel ("Presets", and a
    // double click, which a locked plan view allows too) and the preset and
    // channel-level editor on its area ("Jump to LightLevels").
    void PresetsIcon_Click();
    void LightLevelsIcon_Click();
    void Indicator_DblClick(int Index);

    CadImageItem* CADImage() const { return m_cad; }
    DimItem* DimCadShape() const { return m_dim; }
    // Element n of the indicator arrays, or null; element 0 is the template.
    IndicatorImageItem* Indicator(int n) const;
    IndicatorShapeItem* IndicatorShape(int n) const;
    // The indexes of the indicators that exist (the template left out).
    QList<int> indicatorIndexes() const;
    // The viewport's size in twips.
    QSizeF portalSize() const { return m_portal; }
    QSizeF containingSize() const { return m_containing; }
    QGraphicsView* PortalFrame() const { return m_portalFrame; }
    PlanScene* scene() const { return m_scene; }
    QTimer& ResizeTimer() { return m_resizeTimer; }
    QPointF RightClickPoint() const { return m_rightClickPoint; }
    bool positionRestored() const { return m_positionRestored; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Element {
        IndicatorImageItem* image = nullptr;
        IndicatorShapeItem* shape = nullptr;
        QString icon; // the icon file its look calls for; empty: its colour
    };
    void buildMenus();
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    // The window's place and size, kept in the user's settings between runs.
    void saveWindowPlace();
    // The window's own area as the last run left it (its present one where nothing was kept).
    QRect savedWindowPlace() const;
    Element* ensureElement(int n);
    // Indicators being placed: the picture's rows as they were when the
    // placing began, how far it has come, and what waits for its end. A
    // placing goes through its stages in order; a small one (no more than a
    // slice's worth of rows and of indicators to remove) through all of them
    // at once, a large one a slice at a time, each stage's work bounded.
    struct Placing {
        enum class Stage { Remove, Rules, Rows, Areas, End };
        Stage stage = Stage::Remove;
        bool large = false;
        quint64 generation = 0; // of the picture it places
        QList<PlanViewStore::IndicatorRow> rows;
        qsizetype next = 0;
        QRectF picture;
        bool view = false; // a view's load, which asks for its own areas
        // The picture's areas, asked for or recoloured once all are placed;
        // `once`: only those not asked yet.
        QList<int> areas;
        qsizetype nextArea = 0;
        bool once = true;
        bool rulesAgain = false; // the window was activated once the rules had been read
        std::vector<std::function<void()>> then;
    };
    // Begins placing the shown picture's indicators; what waited for a
    // placing under way waits for this one.
    void startPlacing(bool view);
    // Runs the next slice of the placing under way.
    void placeSlice();
    // The stages' work for one slice; false while some of it is left for the next.
    bool removeSlice(const QElapsedTimer& slice);
    bool rowsSlice(const QElapsedTimer& slice);
    bool areasSlice(const QElapsedTimer& slice);
    // Lets the windows take input again and runs what waited for the placing.
    void endPlacing();
    // Forgets the placing under way and what waited for it.
    void dropPlacing();
    // The indicators of the picture shown before go; the placing deletes them.
    void removeIndicators();
    // Recolours the picture's areas whose preset is known and asks the
    // network for the others; with `once`, only for areas not asked since the
    // picture was shown; never for those in `askedAlready`.
    void askOrRecolourAreas(bool once, const QSet<int>& askedAlready = {});
    // The same for one area; true when it was asked for.
    bool askOrRecolourArea(int area, bool once);
    // A new picture is being shown: the areas of the one before are no longer its own.
    void forgetAreas();
    void addDebug(const QString& line);
    // Asks for the drawing of the shown picture; it is put in when it comes.
    void drawPicture(const QString& path);
    // Forgets the drawings asked for the shown picture and its icons.
    void dropDrawings();
    // The shown picture cannot be drawn: the picture frame says why, and so does the trace.
    void pictureNotLoaded(const QString& path, const QString& why);
    // Says in the picture frame why its picture is not shown, and which
    // picture it is; an empty reason says nothing.
    void showRefusal(const QString& why, const QString& name = QString());
    void fitRefusal();
    // The indicators that show the icon of `path` take what is kept of it, or their colour.
    void iconArrived(const QString& path);
    void iconRefused(const QString& path, const QString& why);
    // Drawing is no longer stuck: a picture refused as it was is drawn now.
    void drawingUnstuck();
    void iconsPastBudget(int count);
    double frontZ() { return ++m_topZ; }
    double backZ() { return --m_bottomZ; }

    PlanView& m_owner;
    PlanViewStore m_store;
    QGroupBox* m_containingFrame = nullptr;
    QGraphicsView* m_portalFrame = nullptr;
    PlanScene* m_scene = nullptr;
    CadImageItem* m_cad = nullptr;
    DimItem* m_dim = nullptr;
    QListWidget* m_areastoCheck = nullptr;
    quint64 m_pictureTicket = 0;
    // The areas asked for their preset since the shown picture was shown.
    QSet<int> m_askedAreas;
    // The areas a placing asked for since the window was last activated or
    // left: the next activation does not ask them again at once.
    QSet<int> m_askedByPlacing;
    std::optional<Placing> m_placing;
    QTimer m_placeIndicatorsTimer;
    // The window was activated while indicators were placed: the placing's
    // end answers it.
    bool m_activatedWhilePlacing = false;
    QLineEdit* m_selectedTextbox = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_refusedLabel = nullptr;
    QString m_refusal; // why the shown picture is not shown; empty when it is, or is being drawn
    QString m_refusedName;
    // The shown picture was refused for what befell its drawing, not for
    // what its file holds: it is drawn again when its view is shown again,
    // or, refused as drawing was stuck, as soon as drawing goes on.
    bool m_pictureAgain = false;
    bool m_pictureStuck = false;
    bool m_pastBudgetSaid = false; // for the view shown
    QRubberBand* m_rubberBand = nullptr;
    QMenu* m_rightMouseonIndicator = nullptr;
    QMenu* m_rightmouseonCAD = nullptr;
    QAction* m_addNewIndicator = nullptr;
    QAction* m_fadedDrawing = nullptr;
    std::array<QAction*, 5> m_sizeItems{};
    QTimer m_resizeTimer;
    // The window's size its frames were last laid out for.
    QSize m_laidOutSize;
    QTimer m_flashnewIconTimer;

    std::map<int, Element> m_elements;
    // Indicators of a picture no longer shown, not deleted yet.
    std::vector<Element> m_removed;
    QString m_pictureKey;
    quint64 m_pictureGeneration = 0;
    qint32 m_shownViewId = 0;
    PlanLooks m_looks;
    std::unique_ptr<PlanIcons> m_icons;
    QSizeF m_portal;
    QSizeF m_containing;
    double m_topZ = 10;
    double m_bottomZ = 0;
    bool m_positionRestored = false;
    // The view tree has been shown for this opening of the window: every
    // opening lets the operator choose a view at once.
    bool m_toolBoxOpened = false;
    bool m_faded = false;
    bool m_banding = false;
    int m_dragIndex = 0;
    QVariant m_clipboardArea;
    QAction* m_pasteIcon = nullptr;
    int m_blinkTicks = 0;
    int indicatorAt(const QPoint& viewportPoint, int ignored = 0) const;
    bool locked() const;
    bool m_bandMoving = false;
    plangeom::FocusRect m_focusRect;
    QPointF m_rightClickPoint;
};
