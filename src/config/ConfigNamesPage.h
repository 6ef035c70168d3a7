#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>

class AreasAllowed;
struct ConfigPageContext;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QRadioButton;

// "Area/Channel Names": the areas allowed onto the network, and the import
// of area, preset and channel names from the DCache files or a workbook.
class ConfigNamesPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigNamesPage(ConfigPageContext& context, QWidget* parent = nullptr);
    ~ConfigNamesPage() override;

    // Ticks the areas the station sends; the load's own ticks store nothing.
    void load();

    // Tick or untick every area, in slices on the event loop; allAreasRunning()
    // until the last area is done.
    void SelectAllbutton_Click();
    void UnselectAllButton_Click();
    bool allAreasRunning() const { return bool(m_allAreas); }

    void ImportDCacheButton_Click();
    void ClearDatabaseFirstOption_Click();
    void OverwriteEntriesOption_Click();

protected:
    // The names are those the station uses now: the naming window may have
    // changed them since the page was filled.
    void showEvent(QShowEvent* event) override;

private:
    void buildImportFrame();
    // Each area's entry: its number, and its name where it has one.
    void showAreaNames();
    void AreasAllowedListbox_ItemCheck(QListWidgetItem* item);
    void setAllAreas(bool allowed);
    void setAllAreasSlice();
    void endAllAreas();

    ConfigPageContext& m_context;
    QListWidget* m_AreasAllowedListbox = nullptr;
    // The rights database kept open while Select All or Unselect All runs,
    // the tick they give and the area they come to next.
    std::unique_ptr<AreasAllowed> m_allAreas;
    bool m_allAreasAllowed = false;
    int m_allAreasNext = 0;
    QTimer m_allAreasSlice;

    QCheckBox* m_ImportAreaNamesCheckBox = nullptr;
    QCheckBox* m_ImportPresetNamesCheckBox = nullptr;
    QCheckBox* m_ImportChannelNamesCheckBox = nullptr;
    QRadioButton* m_ClearDatabaseFirstOption = nullptr;
    QRadioButton* m_OverwriteEntriesOption = nullptr;
    QRadioButton* m_AppendEntriesOption = nullptr;
};
