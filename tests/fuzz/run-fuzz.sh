#!/usr/bin/env bash
# Seeds a fresh corpus with documents the writer produced and fuzzes the state reader for a bounded time.
# usage: run-fuzz.sh <fuzz target> <seed writer> <work directory> <seconds>
set -euo pipefail
fuzzer="$1" seeder="$2" work="$3" seconds="$4"
dict="$(dirname "$0")/state.dict"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
"$seeder" "$work/seeds"
# A large allocation from a small input is a fault: keep the malloc limit well below the RSS limit.
exec "$fuzzer" "$work/corpus" "$work/seeds" -dict="$dict" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/"
