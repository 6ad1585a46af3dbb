#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the benchmarks, installs the bundle to
# ~/.vst3 and plays it in the headless host once both exist.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
velkora_install_missing
velkora_configure "$VELKORA_ROOT/build"
cmake --build "$VELKORA_ROOT/build" --parallel "$VELKORA_JOBS"

bundle="$VELKORA_ROOT/build/velkora_artefacts/Release/VST3/Velkora Derevovad.vst3"
if [ -d "$bundle" ]; then
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/Velkora Derevovad.vst3"
    cp -r "$bundle" "$HOME/.vst3/"
    echo "Installed $HOME/.vst3/Velkora Derevovad.vst3"
    host="$VELKORA_ROOT/build/tests/host/velkora_test_host"
    if [ -x "$host" ]; then
        "$host" "$HOME/.vst3/Velkora Derevovad.vst3" "$@"
    fi
else
    echo "Built the library (the VST 3 bundle arrives with the processor)."
fi
