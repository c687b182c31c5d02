#!/usr/bin/env bash
# scripts/apt.sh against the real apt-get, on package lists of a scratch folder (no sources, so nothing is
# fetched and the system's lists and caches are never touched): a held lists lock is waited for and the
# run then succeeds; a lock held past the bound gives up with apt's error; any other failure is not retried.
#   apt_wait_test.sh SOURCE
set -euo pipefail
source=$1
. "$source/scripts/apt.sh"
tmp=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/parts"
: >"$tmp/sources.list"
opts=(-o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache" -o Dir::Etc::SourceList="$tmp/sources.list"
      -o Dir::Etc::SourceParts="$tmp/parts")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Holds the lists lock (an fcntl lock, as apt takes it) for $1 seconds, in the background.
hold_lock() {
  python3 -c 'import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(float(sys.argv[2]))' "$tmp/lists/lock" "$1" &
  holder=$!
  while [ ! -e "$tmp/lists/lock.held" ]; do sleep 0.05; done
}
release() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
  rm -f "$tmp/lists/lock.held"
}

[ "$(id -u)" -eq 0 ] || fail "needs root, as apt-get update does"

# Waited for: the lock is released after 2 s, the update then runs.
hold_lock 2
status=0
VORN_APT_RETRY=0.2 vorn_apt_get "${opts[@]}" update -qq 2>"$tmp/err" || status=$?
release
[ "$status" -eq 0 ] || fail "status $status after the lock was released:"$'\n'"$(cat "$tmp/err")"
[ "$(grep -c '^apt-get: waiting for the lock ' "$tmp/err")" -eq 1 ] || fail "the waiting line:"$'\n'"$(cat "$tmp/err")"
grep -q "^apt-get: waiting for the lock $tmp/lists/lock (held by process [0-9]* (python3)), at most 600s$" "$tmp/err" ||
  fail "the waiting line:"$'\n'"$(cat "$tmp/err")"

# Bounded: held past the bound, the run gives up with apt's own error and its status.
hold_lock 30
status=0
start=$SECONDS
VORN_APT_WAIT=1 VORN_APT_RETRY=0.2 vorn_apt_get "${opts[@]}" update -qq 2>"$tmp/err" || status=$?
release
[ "$status" -eq 100 ] || fail "status $status for a lock held past the bound"
[ $((SECONDS - start)) -lt 10 ] || fail "waited $((SECONDS - start)) s past a bound of 1 s"
grep -q "^E: Could not get lock $tmp/lists/lock" "$tmp/err" || fail "apt's error:"$'\n'"$(cat "$tmp/err")"
grep -q "^apt-get: gave up after waiting 1s for the lock $tmp/lists/lock$" "$tmp/err" || fail "the last line:"$'\n'"$(cat "$tmp/err")"

# Any other failure at once, unretried.
status=0
VORN_APT_RETRY=5 vorn_apt_get "${opts[@]}" no-such-operation 2>"$tmp/err" || status=$?
[ "$status" -eq 100 ] || fail "status $status for an invalid operation"
grep -q "Invalid operation no-such-operation" "$tmp/err" || fail "apt's error:"$'\n'"$(cat "$tmp/err")"
! grep -q "waiting" "$tmp/err" || fail "an invalid operation was retried"
echo "ok: apt waits"
