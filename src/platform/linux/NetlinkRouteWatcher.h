#pragma once

#include "platform/GatewayRouteSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
struct nlmsghdr;

namespace brimly {

// The main IPv4 routing table's default and gateway routes, kept current from rtnetlink
// notifications (routes, addresses, links; neighbours while gateway addresses are followed).
// A notification marks the table stale and the routes are dumped again: the kernel drops a
// link's routes without a notification when the link goes down or loses an address, and a
// dump of the few routes is cheaper than tracking those cases. Neighbours are applied one by
// one, as they change most often.
class NetlinkRouteWatcher final : public GatewayRouteSource {
    Q_OBJECT

public:
    explicit NetlinkRouteWatcher(QObject *parent = nullptr);
    ~NetlinkRouteWatcher() override;

    const QList<GatewayRoute> &routes() const override { return m_routes; }
    void setFollowGatewayAddresses(bool follow) override;
    // False when the kernel could not be asked; routes() then stays empty.
    bool isWatching() const { return m_events >= 0; }

private:
    struct Link {
        int index = 0;
        unsigned flags = 0;
        QString name;
    };
    struct Route {
        int index = 0;
        bool isDefault = false;
        std::uint32_t metric = 0;
        std::uint32_t gateway = 0; // network order; 0 when none
        bool operator==(const Route &) const = default;
    };
    struct Neighbour {
        int index = 0;
        std::uint32_t address = 0; // network order
        QByteArray linkAddress;
    };

    bool open();
    void close();
    void readEvents();
    bool resynchronise();
    bool dump(std::uint16_t type, unsigned char family, const std::function<void(const nlmsghdr *)> &apply);
    // True when the link is new, gone, renamed, or went up or down.
    bool applyLink(const nlmsghdr *header);
    void applyNeighbour(const nlmsghdr *header);
    void addRoutes(const nlmsghdr *header, std::vector<Route> *into) const;
    bool dumpRoutes();
    bool dumpNeighbours();
    // True when routes() changed.
    bool rebuild();

    int m_dump = -1;   // requests and their answers
    int m_events = -1; // notifications, non-blocking
    std::uint32_t m_seq = 0;
    bool m_following = false;
    std::unique_ptr<char[]> m_buffer;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<Link> m_links;
    std::vector<Route> m_table;
    std::vector<Neighbour> m_neighbours;
    QList<GatewayRoute> m_routes;
};

} // namespace brimly
