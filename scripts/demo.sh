#!/usr/bin/env bash
# A real update against a release served on 127.0.0.1: a sample installation gets three
# modpaks, one of which replaces files that the file list names; a second run then finds
# nothing to do. Windowed when a display is available, headless otherwise.
set -euo pipefail

program="$(realpath "${1:-build/zorvaupdater_cpp}")"
here="$(cd "$(dirname "$0")" && pwd)"
demo="$(mktemp -d /tmp/zorva-demo.XXXXXX)"
release="$demo/release"
client="$demo/client"
mkdir -p "$release" "$client/textures"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$demo"; }
trap cleanup EXIT

# The installation as a player has it: an old texture set the first modpak replaces.
echo "old grass" > "$client/textures/grass.txt"
echo "old stone" > "$client/textures/stone.txt"

# The release: two archives and one single-file modpak.
staging="$demo/staging"
mkdir -p "$staging/base/textures" "$staging/maps/maps"
echo "new grass" > "$staging/base/textures/grass.txt"
echo "first map" > "$staging/maps/maps/harbour.map"
(cd "$staging/base" && 7zz a -t7z -bso0 -bsp0 "$release/base-textures.7z" textures)
(cd "$staging/maps" && 7zz a -t7z -bso0 -bsp0 "$release/maps.7z" maps)
echo "patch notes for release 2" > "$release/notes.txt"
cat > "$release/zorvaconfigremote.json" <<'JSON'
{"os":"linux","url":"unused","zorvaVersion":3}
JSON
cat > "$release/zorvamodremote1.json" <<'JSON'
[{"modPakNum":1,"name":"base-textures.7z"},
 {"modPakNum":2,"name":"maps.7z"},
 {"modPakNum":3,"name":"notes.txt"}]
JSON
cat > "$release/zorvafile.json" <<'JSON'
[{"modPakNum":1,"name":"textures","isDirectory":true}]
JSON

coproc SERVER { exec python3 "$here/../tests/support/http_server.py" --root "$release"; }
server_pid=$SERVER_PID
read -r _ port <&"${SERVER[0]}"
cat > "$client/zorvaconfig.json" <<JSON
{"os":"linux","url":"http://127.0.0.1:$port/","zorvaVersion":1}
JSON

mode=(--headless)
if [ -n "${DISPLAY:-}" ]; then mode=(); fi

echo "== Installation before: $(cd "$client" && find . -type f | sort | tr '\n' ' ')"
echo "== First run (${mode[*]:-windowed}):"
"$program" "${mode[@]}" --root "$client" || { echo "== the update failed (exit code $?)"; exit 1; }
echo "== Installation after: $(cd "$client" && find . -type f | sort | tr '\n' ' ')"
echo "== textures/grass.txt: $(cat "$client/textures/grass.txt")"
echo "== zorvamodlocal.json: $(cat "$client/zorvamodlocal.json")"
echo "== Second run:"
"$program" "${mode[@]}" --root "$client"
