#!/usr/bin/env bash
# Seeds a fresh corpus with the seed writer's files and fuzzes a target for a bounded time.
# usage: run-fuzz.sh <fuzz target> <seed writer> <dictionary> <work directory> <seconds>
set -euo pipefail
fuzzer="$1" seeder="$2" dict="$3" work="$4" seconds="$5"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
"$seeder" "$work/seeds"
# A large allocation from a small input is a fault: keep the malloc limit well below the RSS limit.
exec "$fuzzer" "$work/corpus" "$work/seeds" -dict="$dict" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/"
