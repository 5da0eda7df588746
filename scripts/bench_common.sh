# Sourced by the benchmarks that talk to the loopback server: a scratch folder removed on
# exit, the server itself, and the figures' helpers.

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Serves the folder given on 127.0.0.1, each connection held to RATE bytes per second when
# one is given, and sets `url` to its base address, with the trailing slash.
start_server() {
  local root=$1 rate=${2:-0} repo
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  coproc SERVER { exec python3 "$repo/tests/support/http_server.py" --root "$root" --rate "$rate"; }
  server_pid=$SERVER_PID
  local port=""
  read -r -t 30 _ port <&"${SERVER[0]}" || true
  if [ -z "$port" ]; then
    echo "the loopback server did not start" >&2
    exit 1
  fi
  url="http://127.0.0.1:$port/"
}

# Wall seconds of the command given, after whatever earlier rounds left unwritten is on the
# disk, so that no round pays for another.
seconds_of() {
  sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
