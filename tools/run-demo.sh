#!/usr/bin/env bash
# Starts the program against the local gateway.
set -euo pipefail
build="${1:-build}"
exec "$build/src/orvanta"
