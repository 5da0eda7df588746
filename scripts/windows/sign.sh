#!/usr/bin/env bash
# Signs Windows programs in place with an operator's code-signing certificate, through
# osslsigncode (Authenticode, SHA-256). Arguments: the .exe files. From the environment:
#   ZORVA_SIGN_CERT           the certificate, PEM or DER, followed by its chain
#   ZORVA_SIGN_KEY            its private key, PEM or DER
#   ZORVA_SIGN_PASS_FILE      optional: a file holding the key's passphrase
#   ZORVA_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service, so the signature
#                             outlives the certificate; it needs the network
set -euo pipefail
: "${ZORVA_SIGN_CERT:?ZORVA_SIGN_CERT names no code-signing certificate}"
: "${ZORVA_SIGN_KEY:?ZORVA_SIGN_KEY names no private key}"
options=(-certs "$ZORVA_SIGN_CERT" -key "$ZORVA_SIGN_KEY" -h sha256 -n "Zorva Updater")
[ -z "${ZORVA_SIGN_PASS_FILE:-}" ] || options+=(-readpass "$ZORVA_SIGN_PASS_FILE")
[ -z "${ZORVA_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$ZORVA_SIGN_TIMESTAMP_URL")
for program in "$@"; do
  # An earlier signature is replaced, not nested.
  osslsigncode sign "${options[@]}" -in "$program" -out "$program.signed" >/dev/null
  mv "$program.signed" "$program"
  echo "signed $program"
done
