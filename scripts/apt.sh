# Sourced by the set-up scripts: apt-get that waits for the package manager's locks instead of failing
# when another update or installation runs (the system's daily update, for one). dpkg's lock is waited
# for by apt itself (DPkg::Lock::Timeout); the locks of the package lists and of the download folder are
# not covered by that setting, so a run that could not get one is tried again, for a bounded time.
#   vorn_apt_get ARGS...            as root, else through sudo
#   vorn_missing_packages PKG...    prints those of PKG that are not installed, one a line
# VORN_APT_WAIT: the longest wait in seconds (600); VORN_APT_RETRY: seconds between tries (5).
vorn_apt_get() {
  local sudo="" limit=${VORN_APT_WAIT:-600} step=${VORN_APT_RETRY:-5} waited=0 status err lock said="" path holder
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  err=$(mktemp)
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$limit" "$@" 2>"$err" || status=$?
    # "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812 (apt-get)"
    lock=$(sed -n 's/^E: Could not get lock \(.*\)$/\1/p' "$err" | head -1)
    if [ "$status" -eq 0 ] || [ -z "$lock" ]; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    path=${lock%%. It is held by *} holder=""
    [ "$path" = "$lock" ] || holder=" (held by ${lock#*. It is held by })"
    if awk -v w="$waited" -v l="$limit" 'BEGIN { exit !(w >= l) }'; then
      cat "$err" >&2
      echo "apt-get: gave up after waiting ${limit}s for the lock $path" >&2
      rm -f "$err"
      return "$status"
    fi
    if [ "$said" != "$path" ]; then
      echo "apt-get: waiting for the lock $path$holder, at most ${limit}s" >&2
      said=$path
    fi
    sleep "$step"
    waited=$(awk -v w="$waited" -v s="$step" 'BEGIN { print w + s }')
  done
}

vorn_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
