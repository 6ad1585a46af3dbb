#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; non-zero on any failure. Ends with the
# wall time of each phase, a failed run included, so that one sees where the time goes.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"

phase_lines=()
phase_name=""
phase_start=$SECONDS
total_start=$SECONDS

phase_line() {
    local seconds=$((SECONDS - phase_start))
    phase_lines+=("$(printf '  %-24s %3d:%02d%s' "$1" $((seconds / 60)) $((seconds % 60)) "$2")")
}

# phase <name> <command...>: runs the command as one timed phase of the summary; a failure ends the run
# (set -e) with that phase marked.
phase() {
    phase_name="$1"
    phase_start=$SECONDS
    shift
    "$@"
    phase_line "$phase_name" ""
    phase_name=""
}

print_phases() {
    local status=$?
    [ -z "$phase_name" ] || phase_line "$phase_name" "  FAILED"
    local seconds=$((SECONDS - total_start))
    echo
    echo "Wall time by phase:"
    printf '%s\n' "${phase_lines[@]}"
    printf '  %-24s %3d:%02d\n' "total" $((seconds / 60)) $((seconds % 60))
    exit "$status"
}
trap print_phases EXIT

release_build() {
    velkora_configure "$VELKORA_ROOT/build"
    cmake --build "$VELKORA_ROOT/build" --parallel "$VELKORA_JOBS"
}

# On a virtual X display of their own, for the tests whose windows need one (the editor and host tests
# start a server of their own for each test).
release_tests() {
    (cd "$VELKORA_ROOT/build" && "$VELKORA_ROOT/tests/support/run-with-display.sh" \
        ctest --output-on-failure --parallel "$VELKORA_JOBS")
}

# Images of the editor's named states (build/screenshots/<state>.png) on a virtual display; a state that
# cannot be written fails the run.
screenshots() {
    "$VELKORA_ROOT/tests/support/run-with-display.sh" "$VELKORA_ROOT/build/tests/editor/velkora_editor_screenshots"
}

# The concurrency stress tests again, under ThreadSanitizer, in a tree of their own.
tsan_build() {
    velkora_configure "$VELKORA_ROOT/build-tsan" -DVELKORA_TSAN=ON -DVELKORA_BUILD_BENCHMARKS=OFF
    cmake --build "$VELKORA_ROOT/build-tsan" --parallel "$VELKORA_JOBS" --target velkora_stress_tests
}

tsan_run() {
    (cd "$VELKORA_ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --output-on-failure --label-regex tsan)
}

# The saved-state reader and the sample decoder under libFuzzer (clang, ASan and UBSan), about a minute
# in all, seeded with documents the writer produced and with small sample files.
fuzz_build() {
    CC=clang CXX=clang++ velkora_configure "$VELKORA_ROOT/build-fuzz" -DVELKORA_FUZZ=ON \
        -DVELKORA_BUILD_BENCHMARKS=OFF -DVELKORA_BUILD_TESTS=OFF
    cmake --build "$VELKORA_ROOT/build-fuzz" --parallel "$VELKORA_JOBS" \
        --target velkora_state_reader_fuzz velkora_state_seed_corpus \
        velkora_sample_decoder_fuzz velkora_sample_seed_corpus
}

fuzz_run() {
    (cd "$VELKORA_ROOT/build-fuzz" && ctest --output-on-failure --label-regex fuzz)
}

phase "packages" velkora_install_missing
phase "release build" release_build
phase "release tests" release_tests
phase "screenshots" screenshots
if compgen -G "$VELKORA_ROOT/tests/stress/*.cpp" > /dev/null; then
    phase "ThreadSanitizer build" tsan_build
    phase "ThreadSanitizer run" tsan_run
fi
phase "fuzz build" fuzz_build
phase "fuzz run" fuzz_run
