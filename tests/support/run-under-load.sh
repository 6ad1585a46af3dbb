#!/usr/bin/env bash
# Runs the release suite (build/, as ./test.sh runs it) several rounds in a row beside busy loops, so that
# a test that holds only on an idle machine shows itself. Prints each round's result and wall time; exits
# non-zero when any round failed. The busy loops stop however the script ends.
#
#   tests/support/run-under-load.sh --rounds N --busy M [--cores LIST] [-- extra ctest arguments]
#
# --cores LIST (as taskset -c takes it, e.g. 0,1 or 0-3) pins the busy loops and ctest to those cores, and
# ctest runs as many tests at once as LIST names cores; without it, as many as the machine has.
set -uo pipefail

usage() {
    sed -n '6p' "$0" | sed 's/^#   //' >&2
    exit 2
}

rounds=""
busy=""
cores=""
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="${2:-}"; shift 2 || usage ;;
        --busy) busy="${2:-}"; shift 2 || usage ;;
        --cores) cores="${2:-}"; shift 2 || usage ;;
        --) shift; extra=("$@"); break ;;
        -h|--help) usage ;;
        *) echo "Unknown argument: $1" >&2; usage ;;
    esac
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "--rounds needs a number above 0" >&2; usage; }
[[ "$busy" =~ ^[0-9]+$ ]] || { echo "--busy needs a number" >&2; usage; }

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build"
[ -f "$build/CTestTestfile.cmake" ] || { echo "No release build in $build: run ./build.sh first" >&2; exit 2; }

# The number of cores a taskset list names (0,2-3 -> 3).
count_cores() {
    local total=0 part
    IFS=',' read -ra parts <<< "$1"
    for part in "${parts[@]}"; do
        if [[ "$part" =~ ^([0-9]+)-([0-9]+)$ ]]; then
            total=$((total + BASH_REMATCH[2] - BASH_REMATCH[1] + 1))
        elif [[ "$part" =~ ^[0-9]+$ ]]; then
            total=$((total + 1))
        else
            echo "Not a core list: $1" >&2
            exit 2
        fi
    done
    echo "$total"
}

pin=()
if [ -n "$cores" ]; then
    parallel="$(count_cores "$cores")" || exit 2
    pin=(taskset -c "$cores")
    # Refused at once if the machine has no such cores.
    "${pin[@]}" true || exit 2
else
    parallel="$(nproc)"
fi

loops=()
stop_loops() {
    local pid
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${loops[@]}"; do
        wait "$pid" 2>/dev/null
    done
    loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

for _ in $(seq "$busy"); do
    "${pin[@]}" bash -c 'while :; do :; done' &
    loops+=("$!")
done

echo "Release suite, $rounds round(s), ctest --parallel $parallel beside $busy busy loop(s)${cores:+ on cores $cores}"
failed=0
summary=()
for round in $(seq "$rounds"); do
    start=$SECONDS
    (cd "$build" && "${pin[@]}" "$root/tests/support/run-with-display.sh" \
        ctest --output-on-failure --parallel "$parallel" "${extra[@]}")
    status=$?
    seconds=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        result="passed"
    else
        result="FAILED (exit $status)"
        failed=$((failed + 1))
    fi
    summary+=("$(printf 'Round %d of %d: %s in %d:%02d' "$round" "$rounds" "$result" $((seconds / 60)) $((seconds % 60)))")
    echo "${summary[-1]}"
done

echo
printf '%s\n' "${summary[@]}"
echo "$((rounds - failed)) of $rounds round(s) passed"
[ "$failed" -eq 0 ]
