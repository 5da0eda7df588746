#!/usr/bin/env bash
# Cross-builds the Windows program and its tests, runs the tests through CTest under Wine
# (one wineserver for the whole run, no display: a window without one hangs), then a
# windowed update and a windowed run cancelled while it checks, under Xvfb. Wine's prefix
# lives in the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${WINDOWS_DIR:-build-windows}

# A signing authority and a code-signing certificate of its own, made for this run only (the
# key behind a passphrase, as an operator's would be): the build signs the programs with them,
# and the signatures must verify against that authority and no other. No time stamp: it needs
# the network.
signing=$PWD/$build_dir/signing
make_authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$1-key.pem" \
    -out "$1.pem" -addext "basicConstraints=critical,CA:true" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
rm -rf "$signing"
mkdir -p "$signing"
make_authority "$signing/authority" "Zorva test signing authority"
make_authority "$signing/other" "Zorva unrelated authority"
printf 'test passphrase\n' >"$signing/passphrase"
openssl req -newkey rsa:2048 -passout "file:$signing/passphrase" -subj "/CN=Zorva test publisher" \
  -keyout "$signing/key.pem" -out "$signing/request.pem" 2>/dev/null
printf '[leaf]\nbasicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature\n%s\n' \
  'extendedKeyUsage=codeSigning' >"$signing/leaf.cnf"
openssl x509 -req -in "$signing/request.pem" -CA "$signing/authority.pem" \
  -CAkey "$signing/authority-key.pem" -CAcreateserial -days 2 -extfile "$signing/leaf.cnf" \
  -extensions leaf -out "$signing/certificate.pem" 2>/dev/null
ZORVA_SIGN_CERT=$signing/certificate.pem ZORVA_SIGN_KEY=$signing/key.pem \
  ZORVA_SIGN_PASS_FILE=$signing/passphrase ZORVA_SIGN_TIMESTAMP_URL= scripts/windows/build.sh all
for program in "$build_dir/zorvaupdater_cpp.exe" "$build_dir/zorva-release.exe"; do
  osslsigncode verify -CAfile "$signing/authority.pem" -in "$program" >"$signing/verified" 2>&1 || {
    cat "$signing/verified" >&2
    echo "$program: its signature does not verify" >&2
    exit 1
  }
  if osslsigncode verify -CAfile "$signing/other.pem" -in "$program" >/dev/null 2>&1; then
    echo "$program: its signature verifies against an authority that did not sign it" >&2
    exit 1
  fi
  echo "$program: signed, and the signature verifies against the test authority"
done

# Both programs carry their manifest and their version record, the version being the one
# the program states; the updater carries its icon.
version=$(sed -n 's/^ZORVA_UPDATER_VERSION:STRING=//p' "$build_dir/CMakeCache.txt")
[[ $version == *.* ]] || version=$version.0
require_resources() {
  local program=$1 resources missing=0
  shift
  resources=$(x86_64-w64-mingw32-windres -i "$program" -O rc)
  for wanted in "$@"; do
    grep -qF -- "$wanted" <<<"$resources" || { echo "$program lacks: $wanted" >&2; missing=1; }
  done
  [ $missing -eq 0 ] || exit 1
  echo "$program: manifest and version $version.0.0 in place"
}
manifest=('level=""asInvoker""' '>UTF-8</activeCodePage>' '>true</longPathAware>'
  '>false</dpiAware>' 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""'
  '{e2011457-1546-43c5-a5fe-008deee3d3f0}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}'
  '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}'
  '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' 'VALUE "ProductName", "Zorva Updater"'
  "VALUE \"FileVersion\", \"$version.0.0\"" "VALUE \"ProductVersion\", \"$version\"")
require_resources "$build_dir/zorvaupdater_cpp.exe" "${manifest[@]}" \
  'VALUE "OriginalFilename", "zorvaupdater_cpp.exe"' 'VALUE "FileDescription", "Zorva Updater"' \
  '/* RT_GROUP_ICON */'
require_resources "$build_dir/zorva-release.exe" "${manifest[@]}" \
  'VALUE "OriginalFilename", "zorva-release.exe"'

# Self-contained: the program imports only libraries that every Windows system has.
program=$build_dir/zorvaupdater_cpp.exe
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|winspool\.drv|ws2_32|wsock32|crypt32|bcrypt|msvcrt|secur32|imm32|shlwapi|uuid|winhttp|rstrtmgr)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
if grep -viE "$system_dlls" <<<"$imports"; then
  echo "$program needs the DLLs above beside it" >&2
  exit 1
fi
echo "$program: $(stat -c %s "$program") bytes, imports $(echo $imports)"

export WINEPREFIX=$PWD/$build_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
[ -d "$WINEPREFIX" ] || wine wineboot --init >/dev/null 2>&1
# The tests' user connects directly (a record of version 0x46 with only the "direct" flag):
# with no record Wine reports automatic detection, which every download would then try on the
# network. The proxy tests set their own record and put this one back.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
  /v DefaultConnectionSettings /t REG_BINARY /f \
  /d 460000000000000001000000000000000000000000000000 >/dev/null 2>&1
# Without a persistent server every test process pays for Wine's start-up. One that is
# still running (after the set-up above, or left over) would refuse to become persistent.
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
trap 'wineserver -k' EXIT
wine cmd /c exit 0 >/dev/null 2>&1
ctest --test-dir "$build_dir" --output-on-failure -j2
# Wine's desktop process of this session has no display; the windowed run needs a new one.
wineserver -k
wineserver -w
trap - EXIT
scripts/windows/windowed-run.sh "$build_dir/zorvaupdater_cpp.exe"
