#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
velkora_install_missing
velkora_configure "$VELKORA_ROOT/build"
cmake --build "$VELKORA_ROOT/build" --parallel "$VELKORA_JOBS"
cd "$VELKORA_ROOT/build"
ctest --output-on-failure --parallel "$VELKORA_JOBS"
