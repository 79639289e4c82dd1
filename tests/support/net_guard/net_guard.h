// The test processes' network guard: loaded with LD_PRELOAD into every test process (and the
// processes they start), it lets connections and name lookups reach loopback only. A refused call
// fails with an error before the real call is made, is reported on stderr and is kept for the
// test harness, which fails the test that made it.
#pragma once

#include <stddef.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when a connection or datagram to this address may be made: IPv4 127.0.0.0/8, IPv6 ::1, the
// v4-mapped form of a 127/8 address, and every non-IP family (local sockets, netlink).
int shelvio_net_guard_allows_address(const struct sockaddr* address, socklen_t length);

// 1 when this name may be looked up: no name (a passive bind), "localhost", numeric loopback
// addresses and the unspecified ones that servers bind to. Any other name is refused without a
// lookup.
int shelvio_net_guard_allows_name(const char* name);

// The refusals made in this process since the last call, one line each, copied into `buffer`
// (NUL-terminated, cut at `size`); answers how many there were. Refusals of child processes reach
// the file named by SHELVIO_NET_GUARD_LOG, which the harness reads.
size_t shelvio_net_guard_take_refusals(char* buffer, size_t size);

// How many calls this process has passed on to the real functions, for the guard's own test.
unsigned long shelvio_net_guard_passed_calls(void);

#ifdef __cplusplus
}
#endif
