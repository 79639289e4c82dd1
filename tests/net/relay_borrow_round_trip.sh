#!/usr/bin/env bash
# A whole loan between two libraries on two machines that can no longer reach each other, only
# the hub: three network namespaces, one for each library's shelvio-core-server (a, the lender;
# b, the borrower) and one for shelvio-hub, which is also the router between the two. The
# libraries are introduced to each other over the direct route, each keeping the other's real
# address; then the routes between a and b are removed, the hub's kept, and B borrows a book
# from A and gives it back: the request, the acceptance and the return travel through the
# relay mailboxes, and both sides end with the loan closed.
#
#   relay_borrow_round_trip.sh CORE_SERVER HUB
#
# No interface of the host is in any namespace, and nothing here runs with the network guard:
# the traffic under test is between the namespaces' own addresses. Exits 77 (skipped) where the
# machine refuses namespaces or lacks the tools.
set -euo pipefail

readonly SKIPPED=77
usage="usage: relay_borrow_round_trip.sh CORE_SERVER HUB"
core_server=$(readlink -f "${1:?$usage}")
hub_server=$(readlink -f "${2:?$usage}")
export PATH="$PATH:/usr/sbin:/sbin"

skip() {
    echo "SKIPPED: $*"
    exit "$SKIPPED"
}

fail() {
    echo "FAILED: $*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in unshare nsenter setpriv ip curl python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
unshare --net true 2>/dev/null || skip "this machine refuses network namespaces"

started=$SECONDS
# shellcheck source=run_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/run_folder.sh"

# One holder process per namespace keeps it alive; everything else enters it with nsenter.
declare -A holder
for side in a b h; do
    setpriv --pdeathsig KILL -- unshare --net sleep 300 &
    holder[$side]=$!
    pids+=("$!")
done
own_net=$(readlink /proc/self/ns/net)
for side in a b h; do
    for _ in $(seq 100); do
        [ "$(readlink "/proc/${holder[$side]}/ns/net" 2>/dev/null)" != "$own_net" ] && break
        sleep 0.01
    done
    [ "$(readlink "/proc/${holder[$side]}/ns/net" 2>/dev/null)" != "$own_net" ] || fail "namespace $side did not come up"
done

# The command dies with whoever ran it, so nothing outlives this script.
in_ns() {
    local side=$1
    shift
    nsenter --target "${holder[$side]}" --net -- setpriv --pdeathsig KILL -- "$@"
}

# Starts a server in a namespace in the background; nsenter, setpriv and env exec it in place,
# so the pid recorded for the clean-up is the server's own, and it dies with this script even
# when the script is killed before its clean-up runs.
spawn_in_ns() {
    local side=$1 log=$2
    shift 2
    nsenter --target "${holder[$side]}" --net -- setpriv --pdeathsig KILL -- "$@" >"$log" 2>&1 &
    pids+=("$!")
}

wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "$what"
}

# h routes between a (10.199.1.0/24) and b (10.199.2.0/24); the hub listens on an address of
# h's own, reached from either side through its link. The veth pairs are made inside h with
# their far ends placed in a and b: no name ever appears in the host's namespace.
readonly hub_address=10.199.0.1
declare -A address=([a]=10.199.1.2 [b]=10.199.2.2) gateway=([a]=10.199.1.1 [b]=10.199.2.1)
declare -A subnet=([a]=10.199.1.0/24 [b]=10.199.2.0/24) other=([a]=b [b]=a)
in_ns h ip link set lo up
in_ns h ip addr add "$hub_address/32" dev lo
in_ns h sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
for side in a b; do
    in_ns h ip link add "shv$side" type veth peer name shv0 netns "${holder[$side]}"
    in_ns h ip addr add "${gateway[$side]}/24" dev "shv$side"
    in_ns h ip link set "shv$side" up
    in_ns "$side" ip link set lo up
    in_ns "$side" ip addr add "${address[$side]}/24" dev shv0
    in_ns "$side" ip link set shv0 up
    in_ns "$side" ip route add "$hub_address/32" via "${gateway[$side]}"
    in_ns "$side" ip route add "${subnet[${other[$side]}]}" via "${gateway[$side]}"
done

readonly port=8000 hub_port=8080
hub_url="http://$hub_address:$hub_port"
declare -A core_url=([a]="http://${address[a]}:$port" [b]="http://${address[b]}:$port")
declare -A name=([a]="Alice's books" [b]="Bob's books") user=([a]=alice [b]=bob)
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

mkdir "$work/hub"
spawn_in_ns h "$work/hub.log" "$hub_server" --db "$work/hub/hub.sqlite" --port "$hub_port" --host "$hub_address"
for side in a b; do
    mkdir "$work/$side"
    printf '%s\n' "$password" | "$core_server" --db "$work/$side/library.sqlite" --add-user "${user[$side]}" \
        || fail "the user of $side"
    # A request left at the relay is waited for well within the test's time.
    spawn_in_ns "$side" "$work/core-$side.log" env SHELVIO_RELAY_WAIT_MS=20000 \
        "$core_server" --db "$work/$side/library.sqlite" --port "$port" --host "${address[$side]}"
done
wait_for "the hub" in_ns h curl -sf --max-time 2 "$hub_url/api/health"
for side in a b; do
    wait_for "the core of $side" in_ns "$side" curl -sf --max-time 2 "${core_url[$side]}/api/health"
done

# The value of the Python expression EXPR over the JSON in FILE (as `j`): a text as it is,
# anything else as JSON.
json_of() {
    python3 - "$1" "$2" <<'EOF'
import json, sys
j = json.load(open(sys.argv[1]))
v = eval(sys.argv[2], {"j": j})
print(v if isinstance(v, str) else json.dumps(v))
EOF
}

# call FROM TO METHOD PATH [BODY]: a request from FROM's namespace to TO's core as its logged-in
# owner; the reply in $work/reply, its status code in $status. The token and bodies go through
# files, never the command line.
call() {
    local from=$1 to=$2 method=$3 path=$4 body=${5-}
    local args=(-sS --max-time 40 -o "$work/reply" -w '%{http_code}' -X "$method" -H @"$work/auth-$to")
    if [ -n "$body" ]; then
        printf '%s' "$body" >"$work/body"
        args+=(-H 'Content-Type: application/json' --data-binary @"$work/body")
    fi
    status=$(in_ns "$from" curl "${args[@]}" "${core_url[$to]}$path" 2>>"$work/curl.log") || status=000
}

api() {
    call "$1" "$@"
}

expect_status() {
    [ "$status" = "$1" ] || fail "$2: status $status, $(cat "$work/reply" 2>/dev/null)"
}

# expect EXPR VALUE WHAT: EXPR over the last reply gives VALUE.
expect() {
    local got
    got=$(json_of "$work/reply" "$1") || fail "$3: the reply is not JSON: $(cat "$work/reply")"
    [ "$got" = "$2" ] || fail "$3: $1 is '$got', not '$2' in $(cat "$work/reply")"
}

for side in a b; do
    # Written by the shell itself: the password never is an argument of a process.
    (umask 077 && printf '{"username": "%s", "password": "%s"}' "${user[$side]}" "$password" >"$work/login-$side.json")
    in_ns "$side" curl -sS --max-time 10 -o "$work/login-reply-$side.json" -H 'Content-Type: application/json' \
        --data-binary @"$work/login-$side.json" "${core_url[$side]}/api/auth/login" || fail "the login at $side"
    python3 - "$work/login-reply-$side.json" "$work/auth-$side" <<'EOF'
import json, os, sys
token = json.load(open(sys.argv[1]))["token"]
with open(os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
    f.write("Authorization: Bearer " + token + "\n")
EOF
    api "$side" POST /api/library/config "$(python3 -c 'import json, sys; print(json.dumps({"name": sys.argv[1]}))' "${name[$side]}")"
    expect_status 200 "the name of $side"
    api "$side" POST /api/peers/relay/setup "{\"relay_url\": \"$hub_url\"}"
    expect_status 200 "the relay of $side"
    expect 'j["registered"]' true "the mailbox of $side"
    api "$side" GET /api/config
    expect_status 200 "the configuration of $side"
    cp "$work/reply" "$work/config-$side.json"
done

# FROM introduces itself to TO from its own address, as the application does, and records what
# TO answers: each keeps the other's real address, its keys and the relay fields of its mailbox.
introduce() {
    local from=$1 to=$2
    call "$from" "$to" POST /api/peers/incoming "$(python3 - "$work/config-$from.json" "${core_url[$from]}" <<'EOF'
import json, sys
config = json.load(open(sys.argv[1]))
hello = {"name": config["name"], "url": sys.argv[2]}
for key in ("library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"):
    if isinstance(config.get(key), str):
        hello[key] = config[key]
print(json.dumps(hello))
EOF
)"
    expect_status 200 "$from asking $to to connect"
    expect 'j["status"]' accepted "$to keeping $from"
    api "$from" POST /api/peers/connect "$(python3 - "$work/reply" "${name[$to]}" "${core_url[$to]}" <<'EOF'
import json, sys
record = json.load(open(sys.argv[1]))
record.pop("status", None)
record.update({"name": sys.argv[2], "url": sys.argv[3]})
print(json.dumps(record))
EOF
)"
    expect_status 200 "$from keeping $to"
}
introduce b a
introduce a b
for side in a b; do
    api "$side" GET /api/peers
    expect 'len(j["data"])' 1 "the peers of $side"
    expect 'j["data"][0]["url"]' "${core_url[${other[$side]}]}" "the address $side keeps"
    expect 'j["data"][0]["mailbox_id"]' "$(json_of "$work/config-${other[$side]}.json" 'j["mailbox_id"]')" \
        "the mailbox $side keeps"
done
api b GET /api/peers
a_on_b=$(json_of "$work/reply" 'j["data"][0]["id"]')

readonly dune=9780441013593
api a POST /api/books "{\"title\": \"Dune\", \"isbn\": \"$dune\", \"owned\": true}"
case "$status" in 2??) ;; *) fail "the book at a: status $status" ;; esac

# The cut: a and b lose their routes to each other and keep the one to the hub.
for side in a b; do
    in_ns "$side" curl -sf --max-time 5 -o /dev/null "${core_url[${other[$side]}]}/api/health" \
        || fail "$side does not reach ${other[$side]} before the cut"
done
in_ns a ip route del "${subnet[b]}"
in_ns b ip route del "${subnet[a]}"
for side in a b; do
    if in_ns "$side" curl -s --max-time 5 -o /dev/null "${core_url[${other[$side]}]}/api/health"; then
        fail "$side still reaches ${other[$side]} after the cut"
    fi
    in_ns "$side" curl -sf --max-time 5 -o /dev/null "$hub_url/api/health" || fail "$side lost the hub in the cut"
done

poll_once() {
    in_ns "$1" curl -s --max-time 10 -o /dev/null -X POST -H @"$work/auth-$1" "${core_url[$1]}/api/relay/poll_now" || true
}

# Reads SIDE's mailbox until CHECK (a command) holds: at most 50 reads, 0.2 s apart.
poll_until() {
    local side=$1 what=$2
    shift 2
    for _ in $(seq 50); do
        poll_once "$side"
        "$@" && return 0
        sleep 0.2
    done
    fail "$what"
}

# B's request waits at the relay for A's answer, so A reads its mailbox meanwhile: at most 100
# reads, 0.2 s apart, until the stop file appears or this script is gone.
stop_polling="$work/stop-polling"
(
    for _ in $(seq 100); do
        { [ -e "$stop_polling" ] || ! kill -0 $$; } 2>/dev/null && exit 0
        poll_once a
        sleep 0.2
    done
) &
poller=$!
pids+=("$poller")
api b POST /api/peers/request "{\"peer_id\": $a_on_b, \"book_isbn\": \"$dune\", \"book_title\": \"Dune\"}"
touch "$stop_polling"
wait "$poller" || true
expect_status 200 "the request of b"
expect 'j["status"]' pending "the request of b"
request_id=$(json_of "$work/reply" 'j["request_id"]')

api a GET /api/peers/requests
expect 'len(j)' 1 "the requests at a"
expect 'j[0]["id"]' "$request_id" "the request at a"
expect 'j[0]["status"]' pending "the request at a"
expect 'j[0]["peer_name"]' "${name[b]}" "the request at a"

api a PUT "/api/peers/requests/$request_id" '{"status": "accepted"}'
expect_status 200 "the acceptance at a"
expect 'j["peer_notified"]' true "the acceptance at a"
api a GET '/api/loans?status=active'
expect 'len(j["loans"])' 1 "the loans at a"
expect 'j["loans"][0]["contact_name"]' "${name[b]}" "the loan at a"
due_date=$(json_of "$work/reply" 'j["loans"][0]["due_date"]')

borrowed_at_b() {
    api b GET /api/copies/borrowed
    [ "$status" = 200 ] && [ "$(json_of "$work/reply" 'len(j["loans"])')" = 1 ]
}
poll_until b "b never recorded the borrowed copy" borrowed_at_b
expect 'j["loans"][0]["lender_display_name"]' "${name[a]}" "the borrowed copy at b"
expect 'j["loans"][0]["borrow_due_date"]' "$due_date" "the borrowed copy at b"
copy_id=$(json_of "$work/reply" 'j["loans"][0]["id"]')
api b GET /api/peers/requests/outgoing
expect 'j[0]["status"]' accepted "the request at b"

api b POST /api/peers/return_book "{\"copy_id\": \"$copy_id\"}"
expect_status 200 "the return at b"
expect 'j["lender_notified"]' true "the return at b"
api b GET /api/copies/borrowed
expect 'len(j["loans"])' 0 "the borrowed copies at b"
api b GET /api/peers/requests/outgoing
expect 'j[0]["status"]' returned "the request at b"

closed_at_a() {
    api a GET '/api/loans?status=active'
    [ "$status" = 200 ] && [ "$(json_of "$work/reply" 'len(j["loans"])')" = 0 ]
}
poll_until a "a never closed the loan" closed_at_a
api a GET /api/peers/requests
expect 'j[0]["status"]' returned "the request at a"

# Every step went through the mailboxes: into A's at least the request and the return, into
# B's the answer and the acceptance; and the cut held.
for side in a b; do
    mailbox=$(json_of "$work/config-$side.json" 'j["mailbox_id"]')
    deposits=$(grep -c "^POST /api/relay/mailbox/$mailbox/messages 201$" "$work/hub.log" || true)
    [ "$deposits" -ge 2 ] || fail "the mailbox of $side got $deposits deposits, not 2 or more"
    if in_ns "$side" curl -s --max-time 5 -o /dev/null "${core_url[${other[$side]}]}/api/health"; then
        fail "$side reaches ${other[$side]} again"
    fi
done
echo "PASSED in $((SECONDS - started)) s"
