#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// Records the ItemChanged signals a D-Bus connection delivers (an advise link).
class TopicSignalLog : public QObject {
    Q_OBJECT
public:
    QList<QPair<QString, QString>> changes;
    bool saw(const QString& item, const QString& text) const { return changes.contains({item, text}); }

public Q_SLOTS:
    void onItemChanged(const QString& item, const QString& text) { changes.append({item, text}); }
};
