#!/usr/bin/env bash
# fuzz-run.sh TARGET WORKDIR SEEDDIR SECONDS
# A short bounded libFuzzer run that keeps what it learns on this machine.
#
# The target reads three corpora: the inputs this run finds (WORKDIR/new,
# the only one libFuzzer writes to), the machine's kept corpus of the
# target, and the committed seeds (SEEDDIR, never written). After a clean
# run the new inputs that add coverage are merged into the kept corpus, so
# the next run starts where this one stopped. Any crash, leak or timeout
# fails, with the input under WORKDIR/artifacts.
#
#   VELLMARK_FUZZ_CORPUS   where kept corpora live, one folder per target
#                          (default: ${XDG_CACHE_HOME:-~/.cache}/vellmark/fuzz-corpus)
set -eu
target=$1 work=$2 seeds=$3 seconds=$4
name=$(basename "$target")
kept_root=${VELLMARK_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/vellmark/fuzz-corpus}
kept=$kept_root/$name
rm -rf "$work/new" "$work/artifacts" "$work/merge"
mkdir -p "$work/new" "$work/artifacts" "$kept"
corpora=("$work/new" "$kept")
[ -d "$seeds" ] && corpora+=("$seeds")

status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${corpora[@]}" || status=$?
[ "$status" -eq 0 ] || exit "$status"

# Merge under a lock: runs of the same target from several build trees may
# finish at once. A merge that fails part-way only keeps fewer inputs.
mkdir -p "$work/merge"
(
  flock 9
  if "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -merge_control_file="$work/merge/control" "$kept" "$work/new" > "$work/merge/log" 2>&1; then
    echo "fuzz-run: kept corpus $kept: $(find "$kept" -type f | wc -l) inputs"
  else
    echo "fuzz-run: merging into $kept failed (see $work/merge/log); kept corpus unchanged" >&2
  fi
) 9> "$kept_root/.$name.lock"
