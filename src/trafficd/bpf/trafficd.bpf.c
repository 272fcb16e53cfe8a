// SPDX-License-Identifier: GPL-2.0 OR BSD-2-Clause
/* Per-process traffic counters: sockets are tagged with their creator when they are made, the
 * cgroup skb hooks add every packet to its socket's counters, and a closing socket's bytes move
 * to its owner's totals. Every program returns 1: counting never drops traffic. */
#include "vmlinux.h"
#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "TrafficRecords.h"

#define LOOPBACK_IFINDEX 1
#define EEXIST 17

char LICENSE[] SEC("license") = "Dual BSD/GPL";

/* Sockets and processes not tracked because a map was full. */
__u64 overflow_count = 0;
/* New-owner events lost to a full ring buffer; the service then learns of them on its next read. */
__u64 event_drops = 0;

/* Both bounded; the service sets the sizes before loading. */
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 16384);
    __type(key, struct owner_key);
    __type(value, struct owner_totals);
} owners SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 65536);
    __type(key, __u64);
    __type(value, struct socket_counters);
} sockets SEC(".maps");

/* At most one per socket, charged to the socket's own option memory (optmem_max). */
struct {
    __uint(type, BPF_MAP_TYPE_SK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC | BPF_F_CLONE);
    __type(key, int);
    __type(value, struct socket_tag);
} tags SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, 256 * 1024);
} owner_events SEC(".maps");

static __always_inline struct socket_counters *counters_of(struct socket_tag *tag, __u64 cookie)
{
    struct socket_counters *c = bpf_map_lookup_elem(&sockets, &cookie);
    if (c)
        return c;
    struct socket_counters fresh = {.owner = tag->owner};
    long err = bpf_map_update_elem(&sockets, &cookie, &fresh, BPF_NOEXIST);
    if (err != 0 && err != -EEXIST) {
        if (!__sync_lock_test_and_set(&tag->dropped, 1))
            __sync_fetch_and_add(&overflow_count, 1);
        return 0;
    }
    return bpf_map_lookup_elem(&sockets, &cookie);
}

/* The executable's path, walked from its file up through the mounts to the root of the
 * process's mount namespace. */
static __always_inline void read_exe(struct task_struct *task, struct owner_event *e)
{
    const __u64 mnt_offset = bpf_core_field_offset(struct mount, mnt);
    struct file *file = BPF_CORE_READ(task, mm, exe_file);
    if (!file)
        return;
    struct dentry *d = BPF_CORE_READ(file, f_path.dentry);
    struct vfsmount *vfs = BPF_CORE_READ(file, f_path.mnt);
    struct mount *mnt = (struct mount *)((char *)vfs - mnt_offset);

    for (int i = 0; i < 2 * TRAFFIC_EXE_DEPTH; i++) {
        struct dentry *root = BPF_CORE_READ(vfs, mnt_root);
        struct dentry *parent = BPF_CORE_READ(d, d_parent);
        if (d == root || d == parent) {
            struct mount *up = BPF_CORE_READ(mnt, mnt_parent);
            if (d == root && up != mnt) {
                d = BPF_CORE_READ(mnt, mnt_mountpoint);
                mnt = up;
                vfs = (struct vfsmount *)((char *)up + mnt_offset);
                continue;
            }
            e->exe_complete = 1;
            return;
        }
        __u32 n = e->exe_depth;
        if (n >= TRAFFIC_EXE_DEPTH || BPF_CORE_READ(d, d_name.len) >= TRAFFIC_EXE_NAME)
            return;
        bpf_probe_read_kernel_str(e->exe[n & (TRAFFIC_EXE_DEPTH - 1)], TRAFFIC_EXE_NAME, BPF_CORE_READ(d, d_name.name));
        e->exe_depth = n + 1;
        d = parent;
    }
}

SEC("cgroup/sock_create")
int record_owner(struct bpf_sock *sk)
{
    struct task_struct *task = (struct task_struct *)bpf_get_current_task();
    struct socket_tag init = {};

    init.owner.pid = bpf_get_current_pid_tgid() >> 32;
    init.owner.uid = (__u32)bpf_get_current_uid_gid();
    init.owner.start = BPF_CORE_READ(task, group_leader, start_time);
    init.cookie = bpf_get_socket_cookie(sk);

    if (!bpf_map_lookup_elem(&owners, &init.owner)) {
        struct owner_totals fresh = {};
        struct task_struct *leader = BPF_CORE_READ(task, group_leader);

        fresh.cgroup_id = bpf_get_current_cgroup_id();
        bpf_probe_read_kernel_str(fresh.comm, sizeof(fresh.comm), &leader->comm);
        long err = bpf_map_update_elem(&owners, &init.owner, &fresh, BPF_NOEXIST);
        if (err == 0) {
            struct owner_event *e = bpf_ringbuf_reserve(&owner_events, sizeof(*e), 0);
            if (e) {
                e->owner = init.owner;
                e->totals = fresh;
                e->exe_depth = 0;
                e->exe_complete = 0;
                read_exe(leader, e);
                bpf_ringbuf_submit(e, 0);
            } else {
                __sync_fetch_and_add(&event_drops, 1);
            }
        } else if (err != -EEXIST) {
            __sync_fetch_and_add(&overflow_count, 1);
            return 1;
        }
    }

    struct socket_tag *tag = bpf_sk_storage_get(&tags, sk, &init, BPF_SK_STORAGE_GET_F_CREATE);
    if (!tag) {
        __sync_fetch_and_add(&overflow_count, 1);
        return 1;
    }
    counters_of(tag, init.cookie);
    return 1;
}

static __always_inline int count(struct __sk_buff *skb, int received)
{
    if (skb->ifindex == LOOPBACK_IFINDEX)
        return 1;
    struct bpf_sock *sk = skb->sk;
    if (!sk)
        return 1;
    sk = bpf_sk_fullsock(sk);
    if (!sk)
        return 1;
    struct socket_tag *tag = bpf_sk_storage_get(&tags, sk, 0, 0);
    if (!tag)
        return 1;
    __u64 bytes = skb->len;
    if (tag->released) {
        /* A TCP socket goes on sending after close(): those bytes go straight to the owner. */
        struct owner_totals *o = bpf_map_lookup_elem(&owners, &tag->owner);
        if (o)
            __sync_fetch_and_add(received ? &o->rx : &o->tx, bytes);
        return 1;
    }
    __u64 cookie = bpf_get_socket_cookie(skb);
    /* A socket a listener accepted carries a copy of the listener's tag; it gets its own. */
    if (tag->cookie != cookie)
        tag->cookie = cookie;
    struct socket_counters *c = counters_of(tag, cookie);
    if (c)
        __sync_fetch_and_add(received ? &c->rx : &c->tx, bytes);
    return 1;
}

SEC("cgroup_skb/ingress")
int count_ingress(struct __sk_buff *skb)
{
    return count(skb, 1);
}

SEC("cgroup_skb/egress")
int count_egress(struct __sk_buff *skb)
{
    return count(skb, 0);
}

SEC("cgroup/sock_release")
int release_socket(struct bpf_sock *sk)
{
    struct socket_tag *tag = bpf_sk_storage_get(&tags, sk, 0, 0);
    if (!tag)
        return 1;
    __sync_lock_test_and_set(&tag->released, 1);
    __u64 cookie = bpf_get_socket_cookie(sk);
    struct socket_counters *c = bpf_map_lookup_elem(&sockets, &cookie);
    if (!c)
        return 1;
    struct owner_totals *o = bpf_map_lookup_elem(&owners, &tag->owner);
    if (o) {
        __sync_fetch_and_add(&o->rx, __sync_lock_test_and_set(&c->rx, 0));
        __sync_fetch_and_add(&o->tx, __sync_lock_test_and_set(&c->tx, 0));
    }
    bpf_map_delete_elem(&sockets, &cookie);
    return 1;
}
