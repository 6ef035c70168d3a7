#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>

class DdeStatusItems;
class MacroRuntime;
class NetLink;
class Station;
class DDEForm2;

// Names under which the station's topic is offered on the session bus.
namespace ddetopic {
inline constexpr const char* kService = "org.lumaroth.Station";
inline constexpr const char* kPath = "/Lumaroth";
inline constexpr const char* kInterface = "org.lumaroth.Topic";
inline constexpr const char* kUnknownItem = "org.lumaroth.Topic.Error.UnknownItem";
} // namespace ddetopic

// The object exported at the topic's path: request and poke an item, and a
// signal for every change of an item (the advise links). There is no execute.
class DdeTopicAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumaroth.Topic")
public:
    explicit DdeTopicAdaptor(DDEForm2& server);

public Q_SLOTS:
    Q_SCRIPTABLE QString Request(const QString& item);
    Q_SCRIPTABLE void Poke(const QString& item, const QString& text);

Q_SIGNALS:
    Q_SCRIPTABLE void ItemChanged(const QString& item, const QString& text);

private:
    DDEForm2& m_server;
};

// "DDE Communications": the hidden window that holds the topic Lumaroth and
// its items while it is loaded. It is never shown. Pokes act on the lighting
// only through the preset recall, the preset request and the macro cue; the
// status items follow the decoder's reports.
class DDEForm2 : public QWidget {
    Q_OBJECT
public:
    DDEForm2(Station& station, NetLink& net, MacroRuntime& runtime, DdeStatusItems& status,
             QWidget* parent = nullptr);
    ~DDEForm2() override;

    // Creates the items with their first texts, sets DDEServerLoaded and
    // offers the topic on `bus`. A bus that is missing or a name that is
    // taken gives one warning entry; the items work on all the same.
    void Form_Load(const QDBusConnection& bus);
    // Withdraws the topic from the bus and clears DDEServerLoaded.
    void Form_Unload();
    bool loaded() const { return m_loaded; }
    // True while the topic is offered on the bus.
    bool offered() const { return m_offered; }

    bool hasItem(const QString& item) const { return m_items.contains(item); }
    QString item(const QString& item) const { return m_items.value(item); }
    // A client's poke: replaces the item's text and runs its action. A poke
    // into a status item is accepted and does nothing. False for an item the
    // topic does not have.
    bool Poke(const QString& item, const QString& text);

signals:
    void ItemChanged(const QString& item, const QString& text);

private:
    void setItem(const QString& item, const QString& text);
    void runAction(const QString& item, const QString& text, bool reset);
    void statusChanged(const QString& statusItem, const QString& text);
    void warn(const QString& text);

    Station& m_station;
    NetLink& m_net;
    MacroRuntime& m_runtime;
    DdeStatusItems& m_status;
    DdeTopicAdaptor* m_adaptor;
    QDBusConnection m_bus;
    QHash<QString, QString> m_items;
    QHash<QString, int> m_statusNames; // the decoder's item name -> area
    bool m_loaded = false;
    bool m_offered = false;
};
