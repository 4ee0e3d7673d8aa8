#!/usr/bin/env bash
# Starts the substitute gateway on 127.0.0.1:8000 (the program's built-in gateway address) with the
# demo accounts, then the program; the gateway stops when the program does.
set -euo pipefail
build="${1:-build}"
root="$(cd "$(dirname "$0")/.." && pwd)"
devgw="$build/devgw/orvanta-devgw"
"$devgw" --port "${DEVGW_PORT:-8000}" --config "$root/devgw/demo/accounts.json" &
gw_pid=$!
trap 'kill "$gw_pid" 2>/dev/null || true; wait "$gw_pid" 2>/dev/null || true' EXIT
if [[ -n "${DEVGW_PORT:-}" && -z "${GW_URL:-}" ]]; then
  export GW_URL="ws://127.0.0.1:$DEVGW_PORT/v1/session"
fi
echo "demo account: demo / demo123"
"$build/src/orvanta"
