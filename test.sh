#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
velkora_install_missing

velkora_configure "$VELKORA_ROOT/build"
cmake --build "$VELKORA_ROOT/build" --parallel "$VELKORA_JOBS"
# On a virtual X display of their own, for the hosting tests whose children open editors (the editor
# tests start one server per run themselves).
(cd "$VELKORA_ROOT/build" && "$VELKORA_ROOT/tests/support/run-with-display.sh" \
    ctest --output-on-failure --parallel "$VELKORA_JOBS")

# Images of the editor's named states (build/screenshots/<state>.png) on a virtual display; a state that
# cannot be written fails the run.
"$VELKORA_ROOT/tests/support/run-with-display.sh" "$VELKORA_ROOT/build/tests/editor/velkora_editor_screenshots"

# The concurrency stress tests again, under ThreadSanitizer, in a tree of their own.
if compgen -G "$VELKORA_ROOT/tests/stress/*.cpp" > /dev/null; then
    velkora_configure "$VELKORA_ROOT/build-tsan" -DVELKORA_TSAN=ON -DVELKORA_BUILD_BENCHMARKS=OFF
    cmake --build "$VELKORA_ROOT/build-tsan" --parallel "$VELKORA_JOBS" --target velkora_stress_tests
    (cd "$VELKORA_ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --output-on-failure --label-regex tsan)
fi

# The saved-state reader and the sample decoder under libFuzzer (clang, ASan and UBSan), about a minute
# in all, seeded with documents the writer produced and with small sample files.
CC=clang CXX=clang++ velkora_configure "$VELKORA_ROOT/build-fuzz" -DVELKORA_FUZZ=ON \
    -DVELKORA_BUILD_BENCHMARKS=OFF -DVELKORA_BUILD_TESTS=OFF
cmake --build "$VELKORA_ROOT/build-fuzz" --parallel "$VELKORA_JOBS" \
    --target velkora_state_reader_fuzz velkora_state_seed_corpus \
    velkora_sample_decoder_fuzz velkora_sample_seed_corpus
(cd "$VELKORA_ROOT/build-fuzz" && ctest --output-on-failure --label-regex fuzz)
