#!/usr/bin/env bash
# Runs a command against an X server of its own (Xvfb). The server picks a free display number itself
# (-displayfd), so runs started in parallel never race for one.
set -uo pipefail

dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$dir/display" ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
fi

DISPLAY=":$(head -n 1 "$dir/display")" "$@"
