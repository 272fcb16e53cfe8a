/*
 * Tracks, for each reader named by uid and client, the bytes it has been told for each process.
 * Positions live in a list ordered most recently used first, with a map index into it. read moves
 * or inserts the reader's position at the front, evicting that uid's least recent position when
 * the uid is at its limit, else the least recent overall when full. allHaveSeen and forget let the
 * caller drop a process only once every reader that may see it has caught up.
 */
#include "trafficd/ReadPositions.h"

#include <algorithm>

namespace brimly::trafficd {

ReadPositions::ReadPositions(std::size_t maxPositions, std::size_t maxPerUid)
    : m_max(maxPositions)
    , m_maxPerUid(maxPerUid)
{
}

void ReadPositions::dropLeastRecent(std::optional<std::uint32_t> uid)
{
    // Walks from the back, the least recently used end, and removes the first match.
    for (auto it = m_positions.end(); it != m_positions.begin();) {
        --it;
        if (!uid || it->uid == *uid) {
            m_index.erase({it->uid, it->client});
            m_positions.erase(it);
            return;
        }
    }
}

ReadResult ReadPositions::read(std::uint32_t uid, const std::string &client, bool all,
                               const ProcessTable::Records &records)
{
    ReadResult result;
    const auto id = std::make_pair(uid, client);
    auto found = m_index.find(id);
    if (found != m_index.end()) {
        // splice moves the node without invalidating the iterator kept in m_index.
        m_positions.splice(m_positions.begin(), m_positions, found->second);
    } else {
        const auto mine = std::count_if(m_positions.begin(), m_positions.end(),
                                        [uid](const Position &p) { return p.uid == uid; });
        if (std::size_t(mine) >= m_maxPerUid)
            dropLeastRecent(uid);
        else if (m_positions.size() >= m_max)
            dropLeastRecent(std::nullopt);
        m_positions.push_front(Position {uid, client, all, {}});
        m_index.emplace(id, m_positions.begin());
        result.baseline = true;
    }
    Position &position = m_positions.front();
    if (position.all != all) {
        position.all = all;
        result.baseline = true;
    }
    // A baseline records current totals and reports no growth, so the first read of a position
    // returns nothing.
    if (result.baseline) {
        position.seen.clear();
        for (const auto &[key, record] : records) {
            if (sees(position, key))
                position.seen.emplace(key, record.total);
        }
        return result;
    }

    for (const auto &[key, record] : records) {
        if (!sees(position, key))
            continue;
        Bytes &seen = position.seen[key];
        // Each direction is clamped at zero: seen rx 300 with total rx 250 gives no rx growth and
        // leaves seen at 300.
        const Bytes grew {record.total.rx > seen.rx ? record.total.rx - seen.rx : 0,
                          record.total.tx > seen.tx ? record.total.tx - seen.tx : 0};
        seen = {std::max(seen.rx, record.total.rx), std::max(seen.tx, record.total.tx)};
        if (grew.rx || grew.tx)
            result.growth.push_back({key, grew});
    }
    return result;
}

bool ReadPositions::allHaveSeen(const OwnerKey &key, const Bytes &total) const
{
    for (const Position &position : m_positions) {
        if (!sees(position, key))
            continue;
        const auto it = position.seen.find(key);
        const Bytes seen = it == position.seen.end() ? Bytes {} : it->second;
        if (seen.rx < total.rx || seen.tx < total.tx)
            return false;
    }
    return true;
}

void ReadPositions::forget(const OwnerKey &key)
{
    for (Position &position : m_positions)
        position.seen.erase(key);
}

} // namespace brimly::trafficd
