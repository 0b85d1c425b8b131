#!/usr/bin/env bash
# fuzz-run.sh TARGET WORKDIR SEEDDIR SECONDS
# A short bounded libFuzzer run: the seed corpus is copied into a scratch
# corpus, the target runs for SECONDS, and any crash, leak or timeout fails.
set -eu
target=$1 work=$2 seeds=$3 seconds=$4
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
[ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus/" 2>/dev/null || true
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
     "$work/corpus"
