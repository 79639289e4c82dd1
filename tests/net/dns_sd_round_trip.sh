#!/usr/bin/env bash
# Local-network discovery between two machines, played by two network namespaces joined by a
# veth pair. Each namespace has its own /run, its own system bus and its own avahi-daemon, so the
# two daemons talk mDNS over the veth link and nothing else: no interface of the host is in
# either namespace. A library announced in one namespace must be found, resolved and lost in the
# other (dns_sd_probe.cpp), under its name cut to one DNS label, also when a second announcement
# of the same name has to take "<name> (2)"; the announcing host's name must resolve to its
# address through the daemon.
#
#   dns_sd_round_trip.sh PROBE [NET_GUARD_LIBRARY]
#
# The probes run with the network guard preloaded; the daemons do not, since their multicast is
# the traffic under test and stays inside the namespaces. Exits 77 (skipped) where the machine
# refuses namespaces or lacks the daemons.
set -euo pipefail

readonly SKIPPED=77
# Absolute paths: entering a namespace's mounts starts from its root directory.
probe=$(readlink -f "${1:?usage: dns_sd_round_trip.sh PROBE [NET_GUARD_LIBRARY]}")
guard=${2:+$(readlink -f "$2")}
export PATH="$PATH:/usr/sbin:/sbin"

skip() {
    echo "SKIPPED: $*"
    exit "$SKIPPED"
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in unshare nsenter setpriv ip mount dbus-daemon dbus-send avahi-daemon; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
unshare --net --mount --uts true 2>/dev/null || skip "this machine refuses network namespaces"

# shellcheck source=run_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/run_folder.sh"

# One holder process per namespace keeps it alive; everything else enters it with nsenter.
declare -A holder
for side in a b; do
    setpriv --pdeathsig KILL -- unshare --net --mount --uts sleep 120 &
    holder[$side]=$!
    pids+=("$!")
done
own_net=$(readlink /proc/self/ns/net)
for side in a b; do
    for _ in $(seq 100); do
        [ "$(readlink "/proc/${holder[$side]}/ns/net" 2>/dev/null)" != "$own_net" ] && break
        sleep 0.01
    done
done

in_ns() {
    local side=$1
    shift
    nsenter --target "${holder[$side]}" --net --mount --uts -- "$@"
}

# Starts a command in a namespace in the background; nsenter, setpriv and env exec it in place,
# so the pid recorded for the clean-up is the command's own, and it dies with this script even
# when the script is killed before its clean-up runs.
spawn_in_ns() {
    local side=$1 log=$2
    shift 2
    nsenter --target "${holder[$side]}" --net --mount --uts -- setpriv --pdeathsig KILL -- "$@" >"$log" 2>&1 &
    pids+=("$!")
}

# The veth pair is made inside namespace a with its far end placed in b: no name ever appears in
# the host's namespace, so runs side by side cannot clash.
in_ns a ip link add shv0 type veth peer name shv1 netns "${holder[b]}"
declare -A address=([a]=10.199.0.1 [b]=10.199.0.2) device=([a]=shv0 [b]=shv1)

cat >"$work/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
cat >"$work/avahi.conf" <<'EOF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=shv0,shv1
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF

export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
for side in a b; do
    in_ns "$side" ip link set lo up
    in_ns "$side" ip addr add "${address[$side]}/24" dev "${device[$side]}"
    in_ns "$side" ip link set "${device[$side]}" up
    in_ns "$side" hostname "shv-$side"
    # This namespace's own /run: its bus socket and the daemon's pid file live there.
    in_ns "$side" sh -c 'mount -t tmpfs shelvio-run /run && mkdir -p /run/dbus /run/avahi-daemon'
    spawn_in_ns "$side" "$work/dbus-$side.log" \
        env -u LD_PRELOAD dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile
done

wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "FAILED: $what"
    exit 1
}

for side in a b; do
    wait_for "system bus in $side" in_ns "$side" test -S /run/dbus/system_bus_socket
    spawn_in_ns "$side" "$work/avahi-$side.log" \
        env -u LD_PRELOAD avahi-daemon --file="$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits
done
# The daemon answers on the bus once it has settled its host name (state 2, running).
for side in a b; do
    wait_for "avahi-daemon in $side" sh -c "nsenter --target ${holder[$side]} --net --mount --uts -- \
        dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
        | grep -q 'int32 2'"
done

probe_env=(env QT_QPA_PLATFORM=offscreen SHELVIO_NET_GUARD_LOG="$work/guard-refusals.txt")
[ -n "$guard" ] && probe_env+=(LD_PRELOAD="$guard")

stop_file="$work/stop-announcing"
library_id=6f1c2e0a-5b7d-4c38-9a41-2d9e8b7f3c10
# Longer than one DNS label once cleaned, and announced twice in b: the second announcement meets
# the first's name and must go out as "<name> (2)", which peers read as the same library.
name="Marie's Books #2, the reading room at the end of the garden, behind the apple trees"
announcers=()
for port in 8123 8124; do
    spawn_in_ns b "$work/announcer-$port.log" "${probe_env[@]}" "$probe" announce "$name" "$port" "$library_id" "$stop_file"
    announcers+=("${pids[-1]}")
    # One after the other, so that the second is the one that meets a taken name.
    [ "$port" = 8123 ] && wait_for "the first announcement" grep -q Broadcasting "$work/announcer-$port.log"
done

if ! in_ns a setpriv --pdeathsig KILL -- timeout 20 setpriv --pdeathsig KILL -- "${probe_env[@]}" "$probe" browse \
    "$name" 8123,8124 "${address[b]}" "$library_id" "$stop_file" >"$work/browser.log" 2>&1; then
    echo "FAILED: the browser did not find and lose the library"
    exit 1
fi
for announcer in "${announcers[@]}"; do
    wait "$announcer" || { echo "FAILED: an announcer"; exit 1; }
done
if [ -s "$work/guard-refusals.txt" ]; then
    echo "FAILED: a probe reached off loopback:"
    cat "$work/guard-refusals.txt"
    exit 1
fi
cat "$work/browser.log"
echo "PASSED"
