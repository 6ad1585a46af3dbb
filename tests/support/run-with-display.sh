#!/usr/bin/env bash
# Runs a command against an X server of its own (Xvfb), so that windows, focus and input of one run never
# meet another's. Display numbers start at 100: a JUCE process without DISPLAY talks to ":0", and must not
# find one of these servers there. A number another run took first makes the server exit at once (its
# socket is taken), and the next number is tried.
set -uo pipefail

dir="$(mktemp -d)"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

display=""
for number in $(seq 100 499); do
    : > "$dir/display"
    Xvfb ":$number" -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
    server=$!
    # The server writes its number once it accepts connections, or exits when the number is taken.
    for _ in $(seq 400); do
        if [ -s "$dir/display" ]; then
            display="$number"
            break 2
        fi
        kill -0 "$server" 2>/dev/null || break
        sleep 0.025
    done
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
done
if [ -z "$display" ]; then
    echo "No virtual X display could be started:" >&2
    cat "$dir/log" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
