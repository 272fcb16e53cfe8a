#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimly::trafficd {

// A process as the kernel saw it: a reused pid is another process, and sockets a process made
// under another uid belong to another owner.
struct OwnerKey {
    std::uint32_t pid = 0;
    std::uint32_t uid = 0;
    std::uint64_t start = 0; // the kernel's start_time of the process, ns since boot

    friend bool operator==(const OwnerKey &, const OwnerKey &) = default;
};

struct OwnerKeyHash {
    std::size_t operator()(const OwnerKey &k) const noexcept
    {
        return std::hash<std::uint64_t>()(k.start * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(k.pid) << 32 | k.uid));
    }
};

struct Bytes {
    std::uint64_t rx = 0;
    std::uint64_t tx = 0;

    friend bool operator==(const Bytes &, const Bytes &) = default;
};

// What the kernel holds for one owner: the bytes of its released sockets and who it was.
struct OwnerSample {
    OwnerKey key;
    Bytes released;
    std::uint64_t cgroupId = 0;
    std::string comm;
    // The executable's path as the kernel programs read it, when they could.
    std::optional<std::string> exe;
};

struct SocketSample {
    std::uint64_t cookie = 0;
    OwnerKey owner;
    Bytes bytes;
};

// Owners are read before sockets, so a socket released between the two reads is missed once
// rather than counted twice.
struct KernelSnapshot {
    std::vector<OwnerSample> owners;
    std::vector<SocketSample> sockets;
};

// The kernel side as the service uses it; tests put a scripted one in its place.
class CounterSource {
public:
    virtual ~CounterSource() = default;
    virtual KernelSnapshot snapshot() = 0;
    // Removes an owner whose process has ended and holds no socket; its last totals, if any.
    virtual std::optional<Bytes> removeOwner(const OwnerKey &key) = 0;
    // Removes the counters of a socket that stopped moving; the kernel starts them again from
    // zero if it moves after all. Its last counts, if any.
    virtual std::optional<SocketSample> removeSocket(std::uint64_t cookie) = 0;
    // Sockets and processes not tracked since start because a bounded map was full.
    virtual std::uint64_t overflow() const = 0;
};

} // namespace brimly::trafficd
