#pragma once

#include "trafficd/TrafficTypes.h"

#include <functional>
#include <memory>
#include <string>

struct traffic_bpf;
struct ring_buffer;

namespace brimly::trafficd {

// The eBPF programs, loaded and attached to one cgroup v2 sub-tree through bpf links: they
// are detached by the kernel when this object (or the process) goes away.
class KernelCounters : public CounterSource {
public:
    using OwnerCallback = std::function<void(const OwnerSample &)>;

    // Loads and attaches; null with a plain reason when that fails.
    static std::unique_ptr<KernelCounters> attach(const std::string &cgroupPath, std::uint32_t maxOwners,
                                                  std::uint32_t maxSockets, std::string *error);
    ~KernelCounters() override;

    KernelSnapshot snapshot() override;
    std::optional<Bytes> removeOwner(const OwnerKey &key) override;
    std::optional<SocketSample> removeSocket(std::uint64_t cookie) override;
    std::uint64_t overflow() const override;

    // Readable when processes made their first socket; consume() hands them to the callback.
    int eventFd() const;
    void consume();
    void setOwnerCallback(OwnerCallback callback) { m_onOwner = std::move(callback); }

private:
    KernelCounters() = default;

    traffic_bpf *m_skel = nullptr;
    int m_cgroupFd = -1;
    ring_buffer *m_events = nullptr;
    OwnerCallback m_onOwner;
};

} // namespace brimly::trafficd
