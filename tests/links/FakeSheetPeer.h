#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>

// Plays the spreadsheet on a bus: cells by item name ("R8C2"), requested and
// poked over the topic interface; every change of a cell is told through
// ItemChanged. A silent peer never answers a request.
class FakeSheetPeer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumaroth.Topic")
public:
    bool silent = false;
    QHash<QString, QString> cells;
    int pokes = 0;

    // Offers the sheet at `path` under `service` on `bus`.
    bool offer(QDBusConnection bus, const QString& service, const QString& path) {
        return bus.registerObject(path, this,
                                  QDBusConnection::ExportScriptableSlots |
                                      QDBusConnection::ExportScriptableSignals) &&
               bus.registerService(service);
    }
    // The sheet's user types into a cell.
    void type(const QString& item, const QString& text) {
        cells.insert(item, text);
        emit ItemChanged(item, text);
    }

public Q_SLOTS:
    Q_SCRIPTABLE QString Request(const QString& item) {
        if (silent) {
            setDelayedReply(true); // and never reply
            return {};
        }
        return cells.value(item);
    }
    Q_SCRIPTABLE void Poke(const QString& item, const QString& text) {
        ++pokes;
        cells.insert(item, text);
        emit ItemChanged(item, text);
    }

Q_SIGNALS:
    Q_SCRIPTABLE void ItemChanged(const QString& item, const QString& text);
};
