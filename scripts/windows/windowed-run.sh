#!/usr/bin/env bash
# A windowed update of the Windows program under Wine and Xvfb, clicked through with
# xdotool: the welcome, "Ready", Start, and the final dialog. It updates from a release
# served on 127.0.0.1, leaves a screenshot of the progress window beside the program
# (windowed-run.png) and fails unless the program ends with 0 and the update landed. A
# second run is cancelled on its status window while the first manifest is held back: it
# must end with 0, having asked for nothing more.
# Expects the Wine environment of check.sh (WINEPREFIX and a running wineserver).
set -euo pipefail
program=$(realpath "$1")
support=$(cd "$(dirname "$0")/../../tests/support" && pwd)
screenshot=$(dirname "$program")/windowed-run.png
scratch=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/release" "$scratch/client" "$scratch/cancelled" "$scratch/staging/data"
printf 'windowed' >"$scratch/staging/data/a.txt"
(cd "$scratch/staging" && 7zz a -t7z -bso0 -bsp0 "$scratch/release/one.7z" data >/dev/null)
printf '{"os":"windows","url":"unused","zorvaVersion":3}' >"$scratch/release/zorvaconfigremote.json"
printf '[]' >"$scratch/release/zorvafile.json"
printf '[{"modPakNum":1,"name":"one.7z"}]' >"$scratch/release/zorvamodremote1.json"

requests=$scratch/requests.log
python3 "$support/http_server.py" --root "$scratch/release" --log "$requests" \
  >"$scratch/announcement" &
server=$!
for _ in $(seq 100); do grep -q '^PORT ' "$scratch/announcement" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$scratch/announcement")
for client in client cancelled; do
  printf '{"os":"windows","url":"http://127.0.0.1:%s/","zorvaVersion":3}' "$port" \
    >"$scratch/$client/zorvaconfig.json"
done

cat >"$scratch/session.sh" <<'SESSION'
set -euo pipefail
program=$1 client=$2 screenshot=$3 cancelled=$4 release=$5 requests=$6
# Wine's processes of this session go with its display.
trap 'wineserver -k' EXIT
# The id of the next visible "Zorva" window other than the one given.
# The window that says the updater is checking for updates comes and goes by itself, between
# the welcome and the next question; it is the one 380 pixels wide.
is_status_window() {
  [ "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^WIDTH=//p')" = 380 ]
}
next_window() {
  for _ in $(seq 300); do
    for window in $(xdotool search --onlyvisible --name '^Zorva$' 2>/dev/null); do
      [ "$window" != "${1:-}" ] && ! is_status_window "$window" && { echo "$window"; return 0; }
    done
    sleep 0.1
  done
  echo "no window after ${1:-the start}" >&2
  return 1
}
accept() { xdotool windowfocus --sync "$1" key Return; }
# Accepts the next window after the one given; a window that is gone before it takes the key
# (the status window, found as it closes) is passed over and the next one looked for.
accept_next() {
  local window
  for _ in 1 2 3 4 5; do
    window=$(next_window "${1:-}") || return 1
    accept "$window" 2>/dev/null && { echo "$window"; return 0; }
    sleep 0.2
  done
  return 1
}
status_window() {
  for _ in $(seq 300); do
    for window in $(xdotool search --onlyvisible --name '^Zorva$' 2>/dev/null); do
      is_status_window "$window" && { echo "$window"; return 0; }
    done
    sleep 0.1
  done
  echo "no status window" >&2
  return 1
}
# Bounded: a run that never ends fails the session rather than holding it.
wait_for_end() {
  for _ in $(seq 300); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return; }
    sleep 0.1
  done
  echo "the run did not end" >&2
  return 1
}

wine "$program" --root "Z:$client" &
updater=$!
welcome=$(accept_next)
ready=$(accept_next "$welcome")
progress=$(next_window "$ready")
import -window root "$screenshot"
xdotool windowfocus --sync "$progress" key space
final=$(next_window "$progress")
accept "$final"
wait "$updater"

# Cancel once the first manifest has been asked for, which the server holds back.
: >"$requests"
touch "$release/zorvaconfigremote.json.gate"
wine "$program" --root "Z:$cancelled" &
updater=$!
accept_next >/dev/null
for _ in $(seq 300); do
  grep -q '^GET /zorvaconfigremote.json ' "$requests" && break
  sleep 0.1
done
status=$(status_window)
xdotool mousemove --window "$status" 310 82 click 1
code=0
wait_for_end "$updater" || code=$?
rm "$release/zorvaconfigremote.json.gate"
[ $code -eq 0 ] || { echo "the run cancelled while checking ended with $code" >&2; exit 1; }
SESSION
xvfb-run -a -s "-screen 0 800x600x24" bash "$scratch/session.sh" "$program" "$scratch/client" \
  "$screenshot" "$scratch/cancelled" "$scratch/release" "$requests"
[ "$(cat "$scratch/client/data/a.txt")" = windowed ]
[ "$(cat "$scratch/client/zorvamodlocal.json")" = '[{"modPakNum":1,"name":"one.7z"}]' ]
echo "windowed update under Wine: exit code 0, screenshot $screenshot"
# Nothing asked for but the held manifest, and nothing of it kept.
[ "$(cut -f1 "$requests")" = "GET /zorvaconfigremote.json HTTP/1.1" ] || {
  cat "$requests" >&2
  echo "the run cancelled while checking asked for more than the held manifest" >&2
  exit 1
}
leftovers=$(ls -d "$scratch/cancelled"/zorvaconfigremote.json* 2>/dev/null || true)
[ -z "$leftovers" ] || { echo "the cancelled run left $leftovers" >&2; exit 1; }
grep -q 'Cancelled while checking for updates' "$scratch/cancelled/zorvaupdater.log"
echo "windowed run cancelled while checking under Wine: exit code 0, nothing more fetched"
