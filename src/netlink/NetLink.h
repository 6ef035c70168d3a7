#pragma once

#include <QByteArray>
#include <QObject>

class Station;

// The station's one road to the lighting network: every message leaves
// through sendRS232.
class NetLink : public QObject {
    Q_OBJECT
public:
    explicit NetLink(Station& station, QObject* parent = nullptr);
    ~NetLink() override;

    // Sends a packet text (normally 8 bytes; the station's announcements are
    // shorter) to the network.
    void sendRS232(const QByteArray& packetText);

    Station& station() { return m_station; }

private:
    Station& m_station;
};
