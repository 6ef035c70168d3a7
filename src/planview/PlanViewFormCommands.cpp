// What the plan window does on the operator's word: adding, copying, pasting
// and deleting indicators, and the indicator menu's actions on its area.
#include "core/ui/WidgetMessageBox.h"
#include "netlink/NetSenders.h"
#include "planview/FloatingPresetComboForm.h"
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QAction>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>

void PlanViewForm::AddNewIndicator() {
    int n = 1;
    while (m_elements.count(n) != 0)
        ++n;
    if (n > PlanViewStore::kMaxIndicatorIndex) {
        addDebug(QStringLiteral("AddNewIndicator: no indicator index is free up to ") +
                 QString::number(PlanViewStore::kMaxIndicatorIndex));
        return;
    }
    int size = 0, border = 0;
    static constexpr std::array<int, 5> kBorders{4, 3, 1, 1, 1};
    if (const std::optional<int> checked = [this]() -> std::optional<int> {
            for (int i = 0; i < int(m_sizeItems.size()); ++i)
                if (m_sizeItems[i]->isChecked())
                    return i;
            return std::nullopt;
        }()) {
        size = kIndicatorSizes[size_t(*checked)];
        border = kBorders[size_t(*checked)];
    }
    Element* e = ensureElement(n);
    e->image->setPos(0, 0);
    e->image->setZValue(frontZ());
    e->image->setTip(QStringLiteral("Indicator ") + QString::number(n));
    SelectedIndicator = qint16(n);
    e->shape->setPos(0, 0);
    e->shape->setZValue(frontZ());
    e->shape->setLook(IndicatorShapeItem::Rectangle, 255);
    e->image->setSize(QSizeF(size, size));
    e->shape->setSize(QSizeF(size, size));
    e->shape->setBorderWidth(border);
    e->image->setVisible(true);
    e->shape->setVisible(true);
    m_blinkTicks = 0;
    m_flashnewIconTimer.start();
}

void PlanViewForm::SetupIcon_Click() {
    m_owner.showIndicatorSetupForm();
}

void PlanViewForm::CopyIcon_Click() {
    QString error;
    const std::optional<PlanViewStore::CopiedIndicator> row =
        PicturePath.isEmpty() ? std::nullopt : m_store.indicatorRow(m_pictureKey, SelectedIndicator, &error);
    if (!row) {
        // An indicator never stored has nothing to copy; the copy buffer stays as it was.
        addDebug(QStringLiteral("Copy: indicator ") + QString::number(SelectedIndicator) +
                 QStringLiteral(" has no stored row") +
                 (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
        return;
    }
    m_clipboardArea = row->area;
    IndicatorClipboard = row->pictureId;
    m_pasteIcon->setText(QStringLiteral("Paste Area ") +
                         (row->area.isNull() ? QString() : row->area.toString()));
    m_pasteIcon->setEnabled(true);
}

void PlanViewForm::PasteIcon_Click() {
    if (!IndicatorClipboard.isValid() || IndicatorClipboard.isNull() ||
        IndicatorClipboard.toString().isEmpty())
        return;
    const QRectF picture = m_cad->rect();
    if (picture.width() > 0 && picture.height() > 0) {
        QString error;
        const std::optional<int> index = m_store.pasteIndicator(
            IndicatorClipboard.toLongLong(), (m_rightClickPoint.x() - picture.left()) / picture.width(),
            (m_rightClickPoint.y() - picture.top()) / picture.height(), m_clipboardArea, &error);
        if (!index && !error.isEmpty())
            addDebug(QStringLiteral("Paste: ") + error);
    }
    GetIndicators();
    // The pasted indicator takes the checked size once it has been placed.
    whenPlaced([this] {
        if (const std::optional<int> checked = checkedIndicatorSize())
            IndicatorSizeMenuItem_Click(*checked);
    });
}

void PlanViewForm::DeleteIcon_Click() {
    const int n = SelectedIndicator;
    if (n < 1)
        return;
    // "Delete" sits next to "Setup" in the menu: a slip would lose the
    // indicator's place and area, so it goes only when the operator says so.
    QString unread;
    const std::optional<PlanViewStore::CopiedIndicator> row =
        PicturePath.isEmpty() ? std::nullopt : m_store.indicatorRow(m_pictureKey, n, &unread);
    const QString text = row && !row->area.isNull()
                             ? QStringLiteral("Delete the indicator of area %1?").arg(row->area.toString())
                             : QStringLiteral("Delete this indicator?");
    // The question lets events run: a view that came up meanwhile is not the
    // one the operator chose the indicator on.
    const QString picture = PicturePath;
    QPointer<PlanViewForm> self(this);
    if (showMessage(this, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                    QStringLiteral("Delete "), QMessageBox::No) != QMessageBox::Yes ||
        !self || PicturePath != picture)
        return;
    if (!PicturePath.isEmpty()) {
        QString error;
        if (!m_store.deleteIndicator(m_pictureKey, n, &error))
            addDebug(QStringLiteral("Delete: indicator ") + QString::number(n) + QStringLiteral(": ") +
                     error);
    }
    auto it = m_elements.find(n);
    if (it != m_elements.end()) {
        m_icons->forget(n);
        delete it->second.image;
        delete it->second.shape;
        m_elements.erase(it);
    }
    // A placing begun while the question was up holds the row as it was:
    // begun again, it no longer places the indicator deleted.
    if (placingIndicators())
        GetIndicators();
}

void PlanViewForm::Indicator_DblClick(int Index) {
    SelectedIndicator = qint16(Index);
    PresetsIcon_Click();
}

void PlanViewForm::PresetsIcon_Click() {
    // The indicator and its area, provided the area has a preset rule on this picture.
    int a = 0;
    QString n;
    qint32 id = 0;
    if (!PicturePath.isEmpty()) {
        QString error;
        const std::optional<PlanViewStore::RuledArea> row =
            m_store.ruledAreaOf(m_pictureKey, SelectedIndicator, &error);
        if (!error.isEmpty())
            addDebug(QStringLiteral("Presets: indicator ") + QString::number(SelectedIndicator) +
                     QStringLiteral(": ") + error);
        else if (row) {
            a = row->area;
            n = row->name;
            id = row->indicatorId;
        }
    }
    // An area outside 1-255 addresses nothing the panel could control.
    if (a < 1 || a > 255) {
        showMessage(this, QStringLiteral("You need to allocate an area to this indicator first"),
                    QMessageBox::Information);
        return;
    }

    // A panel still open for another indicator goes first: each opening starts afresh.
    if (m_owner.hasFloatingPanel())
        m_owner.floatingPanel()->close();
    QPointer<FloatingPresetComboForm> panel = m_owner.floatingPanel();
    panel->IndicatorArea = qint16(a);
    panel->PlanIndicatorID = id;
    AskforCurrentPreset(m_owner.net(), a);
    panel->CheckPresetTimer().start();
    panel->setWindowTitle(QStringLiteral("Area ") + QString::number(a) + QStringLiteral(":  ") + n);
    panel->fillPresets(a);
    // Beside the indicator: two indicator widths right of its left edge.
    if (const IndicatorImageItem* indicator = Indicator(SelectedIndicator)) {
        const QPointF at = indicator->pos() + QPointF(2 * indicator->size().width(), 0);
        panel->move(m_portalFrame->viewport()->mapToGlobal(m_portalFrame->mapFromScene(at)));
    }
    // Shown once the menu that chose "Presets" has gone, so that the panel
    // keeps the focus. A panel replaced or closed meanwhile, or whose plan
    // window has closed, is not shown.
    const QPointer<PlanViewForm> self(this);
    QTimer::singleShot(0, panel, [self, panel] {
        if (!self || !panel || !self->isVisible() || panel->isClosing())
            return;
        panel->show();
        panel->raise();
        panel->activateWindow();
    });
}

void PlanViewForm::LightLevelsIcon_Click() {
    if (PicturePath.isEmpty())
        return;
    QString error;
    const std::optional<int> stored = m_store.indicatorArea(m_pictureKey, SelectedIndicator, &error);
    if (!error.isEmpty()) {
        addDebug(QStringLiteral("Jump to LightLevels: indicator ") + QString::number(SelectedIndicator) +
                 QStringLiteral(": ") + error);
        return;
    }
    // An indicator never stored opens nothing.
    if (!stored)
        return;
    // An area without a value, or outside 1-255, opens the editor with no area selected.
    const int area = *stored;
    if (m_owner.hooks.showPresetForm)
        m_owner.hooks.showPresetForm(area >= 1 && area <= 255 ? area : 0, this);
}
