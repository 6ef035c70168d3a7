#pragma once

#include <QWidget>

class DebugLog;
class QListWidget;

// The debug window: shows the current trace lines.
class DebugForm : public QWidget {
    Q_OBJECT
public:
    explicit DebugForm(DebugLog& log, QWidget* parent = nullptr);

private:
    QListWidget* m_list;
};
