#pragma once

#include "trafficd/ProcessTable.h"
#include "trafficd/TrafficTypes.h"

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brimly::trafficd {

struct Growth {
    OwnerKey key;
    Bytes bytes;
};

struct ReadResult {
    bool baseline = false;
    std::vector<Growth> growth;
};

// One read position per (caller uid, client name): what that reader has been told of each
// process it may see, so each read answers only the growth since its previous one.
class ReadPositions {
public:
    // At most maxPositions in all, and maxPerUid of one user, so no user can push another's
    // position out.
    explicit ReadPositions(std::size_t maxPositions = 64, std::size_t maxPerUid = 8);

    // The first read of a (uid, client), or one that changes between all and own processes,
    // only sets the position.
    ReadResult read(std::uint32_t uid, const std::string &client, bool all, const ProcessTable::Records &records);
    // Whether every position that may see the process has been told its bytes up to total.
    bool allHaveSeen(const OwnerKey &key, const Bytes &total) const;
    void forget(const OwnerKey &key);
    std::size_t size() const { return m_positions.size(); }

private:
    struct Position {
        std::uint32_t uid = 0;
        std::string client;
        bool all = false;
        std::unordered_map<OwnerKey, Bytes, OwnerKeyHash> seen;
    };
    static bool sees(const Position &position, const OwnerKey &key) { return position.all || key.uid == position.uid; }

    void dropLeastRecent(std::optional<std::uint32_t> uid);

    std::size_t m_max;
    std::size_t m_maxPerUid;
    std::list<Position> m_positions; // most recently used first
    std::map<std::pair<std::uint32_t, std::string>, std::list<Position>::iterator> m_index;
};

} // namespace brimly::trafficd
