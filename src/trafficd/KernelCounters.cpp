/*
 * Loads the traffic eBPF skeleton, attaches its four programs to one cgroup, and reads or removes
 * the per-owner and per-socket counters kept in its maps. Every method after attach goes through
 * the skeleton and ring buffer that attach creates. snapshot walks both maps without changing
 * them, while removeOwner and removeSocket take an entry out and return its last counts. New-owner
 * events come through a ring buffer: the caller polls its epoll descriptor, then consume() passes
 * each event to the callback.
 */
#include "trafficd/KernelCounters.h"

#include "traffic_bpf.skel.h"
#include "trafficd/bpf/TrafficRecords.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brimly::trafficd {

namespace {

int printLibbpf(enum libbpf_print_level level, const char *format, va_list args)
{
    // Debug chatter is dropped; libbpf's warnings and errors go to stderr.
    if (level == LIBBPF_DEBUG)
        return 0;
    return std::vfprintf(stderr, format, args);
}

OwnerKey toKey(const owner_key &k)
{
    return {k.pid, k.uid, k.start};
}

owner_key fromKey(const OwnerKey &k)
{
    owner_key key {};
    key.pid = k.pid;
    key.uid = k.uid;
    key.start = k.start;
    return key;
}

// A full comm need not be NUL-terminated, so strnlen bounds it at TRAFFIC_COMM_LEN.
std::string commOf(const char (&comm)[TRAFFIC_COMM_LEN])
{
    return std::string(comm, ::strnlen(comm, TRAFFIC_COMM_LEN));
}

std::optional<std::string> exeOf(const owner_event &event)
{
    // No path unless every component was collected and the depth fits the array.
    if (!event.exe_complete || event.exe_depth == 0 || event.exe_depth > TRAFFIC_EXE_DEPTH)
        return std::nullopt;
    std::string path;
    // exe[0] holds the last component, so names are joined from the deepest index down: depth 3
    // with exe = {"ls", "bin", "usr"} gives "/usr/bin/ls".
    for (std::uint32_t i = event.exe_depth; i-- > 0;) {
        const char *name = event.exe[i];
        path += '/';
        path.append(name, ::strnlen(name, TRAFFIC_EXE_NAME));
    }
    return path;
}

std::string loadError(int err)
{
    // libbpf calls return negative errno values while errno is positive; both are folded to
    // positive.
    err = err < 0 ? -err : err;
    if (err == EPERM || err == EACCES)
        return "cannot load the eBPF programs: permission denied (run as root, or with CAP_BPF, CAP_PERFMON, "
               "CAP_NET_ADMIN and CAP_SYS_RESOURCE)";
    return std::string("cannot load the eBPF programs: ") + std::strerror(err);
}

} // namespace

std::unique_ptr<KernelCounters> KernelCounters::attach(const std::string &cgroupPath, std::uint32_t maxOwners,
                                                       std::uint32_t maxSockets, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::unique_ptr<KernelCounters> {
        if (error)
            *error = why;
        return nullptr;
    };
    libbpf_set_print(printLibbpf);
    if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
        return fail("the kernel exposes no BTF type information (/sys/kernel/btf/vmlinux); it needs "
                    "CONFIG_DEBUG_INFO_BTF");

    // Every fail below lets this pointer go out of scope, so the destructor releases whatever was
    // opened so far.
    std::unique_ptr<KernelCounters> counters(new KernelCounters);
    counters->m_cgroupFd = ::open(cgroupPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (counters->m_cgroupFd < 0)
        return fail("cannot open the cgroup " + cgroupPath + ": " + std::strerror(errno));

    counters->m_skel = traffic_bpf__open();
    if (!counters->m_skel)
        return fail(loadError(errno));
    traffic_bpf *skel = counters->m_skel;
    // Map sizes can only change between open and load; load creates the maps with them.
    bpf_map__set_max_entries(skel->maps.owners, maxOwners);
    bpf_map__set_max_entries(skel->maps.sockets, maxSockets);
    if (const int err = traffic_bpf__load(skel); err != 0)
        return fail(loadError(err));

    struct Hook {
        bpf_program *program;
        bpf_link **link;
    };
    const Hook hooks[] = {
        {skel->progs.record_owner, &skel->links.record_owner},
        {skel->progs.count_ingress, &skel->links.count_ingress},
        {skel->progs.count_egress, &skel->links.count_egress},
        {skel->progs.release_socket, &skel->links.release_socket},
    };
    // Each link is stored in the skeleton, so traffic_bpf__destroy detaches it, including hooks
    // attached before a later one failed.
    for (const Hook &hook : hooks) {
        *hook.link = bpf_program__attach_cgroup(hook.program, counters->m_cgroupFd);
        if (!*hook.link) {
            const int err = errno;
            return fail(err == EPERM || err == EACCES ? loadError(err)
                                                      : "cannot attach to the cgroup " + cgroupPath + ": "
                                                            + std::strerror(err));
        }
    }

    // Context for the ring buffer callback; it stays valid because the object is heap-allocated
    // and owns the ring buffer.
    KernelCounters *self = counters.get();
    counters->m_events = ring_buffer__new(
        bpf_map__fd(skel->maps.owner_events),
        [](void *context, void *data, size_t size) -> int {
            auto *me = static_cast<KernelCounters *>(context);
            // Short records, and events arriving before a callback is set, are dropped; returning
            // 0 lets consumption go on to the next record.
            if (size < sizeof(owner_event) || !me->m_onOwner)
                return 0;
            const auto *event = static_cast<const owner_event *>(data);
            me->m_onOwner({toKey(event->owner), {event->totals.rx, event->totals.tx}, event->totals.cgroup_id,
                           commOf(event->totals.comm), exeOf(*event)});
            return 0;
        },
        self, nullptr);
    if (!counters->m_events)
        return fail(std::string("cannot open the event ring buffer: ") + std::strerror(errno));
    return counters;
}

KernelCounters::~KernelCounters()
{
    ring_buffer__free(m_events);
    traffic_bpf__destroy(m_skel); // also destroys the cgroup links
    if (m_cgroupFd >= 0)
        ::close(m_cgroupFd);
}

KernelSnapshot KernelCounters::snapshot()
{
    KernelSnapshot snapshot;
    const int ownersFd = bpf_map__fd(m_skel->maps.owners);
    owner_key key {};
    owner_key next {};
    // A null previous key yields the first key, and each later call passes a copy of the last one,
    // until the call fails after the final key.
    owner_key *previous = nullptr;
    while (bpf_map_get_next_key(ownersFd, previous, &next) == 0) {
        owner_totals totals {};
        // An entry removed between the two calls is skipped rather than reported with zero counts.
        if (bpf_map_lookup_elem(ownersFd, &next, &totals) == 0)
            snapshot.owners.push_back(
                {toKey(next), {totals.rx, totals.tx}, totals.cgroup_id, commOf(totals.comm), std::nullopt});
        key = next;
        previous = &key;
    }

    // Many sockets are read a few thousand at a time, not two system calls each.
    const int socketsFd = bpf_map__fd(m_skel->maps.sockets);
    constexpr std::uint32_t kBatch = 1024;
    std::vector<__u64> cookies(kBatch);
    std::vector<socket_counters> values(kBatch);
    __u64 batch = 0;
    bool first = true;
    for (;;) {
        std::uint32_t count = kBatch;
        // The first call passes no input position; each later call resumes from the token the
        // previous call wrote to batch.
        const int err = bpf_map_lookup_batch(socketsFd, first ? nullptr : &batch, &batch, cookies.data(),
                                             values.data(), &count, nullptr);
        const int why = err ? errno : 0;
        first = false;
        // ENOENT marks the last batch, which may still hold count entries, so those are kept
        // before stopping; on any other error count is ignored.
        for (std::uint32_t i = 0; i < count && (err == 0 || why == ENOENT); ++i)
            snapshot.sockets.push_back({cookies[i], toKey(values[i].owner), {values[i].rx, values[i].tx}});
        if (err != 0) {
            if (why != ENOENT)
                std::fprintf(stderr, "brimly-trafficd: cannot read the socket counters: %s\n", std::strerror(why));
            break;
        }
    }
    return snapshot;
}

std::optional<Bytes> KernelCounters::removeOwner(const OwnerKey &key)
{
    const owner_key k = fromKey(key);
    owner_totals totals {};
    if (bpf_map_lookup_and_delete_elem(bpf_map__fd(m_skel->maps.owners), &k, &totals) != 0)
        return std::nullopt;
    return Bytes {totals.rx, totals.tx};
}

std::optional<SocketSample> KernelCounters::removeSocket(std::uint64_t cookie)
{
    __u64 key = cookie;
    socket_counters counters {};
    if (bpf_map_lookup_and_delete_elem(bpf_map__fd(m_skel->maps.sockets), &key, &counters) != 0)
        return std::nullopt;
    return SocketSample {cookie, toKey(counters.owner), {counters.rx, counters.tx}};
}

std::uint64_t KernelCounters::overflow() const
{
    // The counter sits in the memory-mapped bss and can change concurrently, hence the atomic
    // read.
    return __atomic_load_n(&m_skel->bss->overflow_count, __ATOMIC_RELAXED);
}

int KernelCounters::eventFd() const
{
    return ring_buffer__epoll_fd(m_events);
}

void KernelCounters::consume()
{
    ring_buffer__consume(m_events);
}

} // namespace brimly::trafficd
