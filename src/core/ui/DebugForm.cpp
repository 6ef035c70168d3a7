#include "core/ui/DebugForm.h"

#include "core/DebugLog.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Wide enough for the start-up's traces on one line each.
constexpr QSize kDefaultSize(640, 360);

} // namespace

DebugForm::DebugForm(DebugLog& log, QWidget* parent) : QWidget(parent), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug"));
    m_list->setObjectName(QStringLiteral("List1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    m_list->addItems(log.lines());
    connect(&log, &DebugLog::lineAdded, m_list, [this](const QString& line) {
        m_list->addItem(line);
        // The window keeps what the trace keeps.
        while (m_list->count() > DebugLog::kMaxLines)
            delete m_list->takeItem(0);
    });
    connect(&log, &DebugLog::cleared, m_list, &QListWidget::clear);
    resize(kDefaultSize);
}
