/* Records shared by the kernel programs and the service: the layout of the maps and of what the
 * ring buffer hands to user space. */
#ifndef BRIMLY_TRAFFIC_RECORDS_H
#define BRIMLY_TRAFFIC_RECORDS_H

#ifndef __VMLINUX_H__
#include <linux/types.h>
#endif

#define TRAFFIC_COMM_LEN 16
#define TRAFFIC_EXE_DEPTH 16   /* path components of an executable, at most */
#define TRAFFIC_EXE_NAME 128   /* bytes of one component with its NUL, at most */

/* A process as the kernel saw it create a socket: a reused pid has another start time, and a
 * process that changes uid gets a second owner for the sockets it creates afterwards. */
struct owner_key {
    __u32 pid;
    __u32 uid;
    __u64 start; /* the thread-group leader's start_time, ns since boot */
};

/* Bytes of the owner's released sockets, and who it was. */
struct owner_totals {
    __u64 rx;
    __u64 tx;
    __u64 cgroup_id;
    char comm[TRAFFIC_COMM_LEN];
};

/* Socket local storage, freed by the kernel with the socket and copied to the sockets a
 * listener accepts: whose socket it is. */
struct socket_tag {
    struct owner_key owner;
    __u64 cookie;   /* the socket the tag was made for; another cookie means an accepted copy */
    __u32 released;
    __u32 dropped;  /* its counters did not fit and were counted as overflow */
};

/* The counters of a socket still open, keyed by socket cookie. */
struct socket_counters {
    struct owner_key owner;
    __u64 rx;
    __u64 tx;
};

/* Sent when a process creates its first tracked socket, with the path of its executable read
 * in the kernel: /proc/PID/exe of another user's process is closed to the service. */
struct owner_event {
    struct owner_key owner;
    struct owner_totals totals;
    __u32 exe_depth;    /* components in exe, the file's own name first */
    __u32 exe_complete; /* the path reached the root: exe names the whole of it */
    char exe[TRAFFIC_EXE_DEPTH][TRAFFIC_EXE_NAME];
};

#endif
