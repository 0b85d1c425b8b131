#!/usr/bin/env bash
# The Windows stage of CI: cross-builds the windows preset with MinGW-w64
# and runs its tests under Wine, in a fresh Wine prefix made here and
# removed afterwards (the Wine server of that prefix is stopped too).
#   JOBS=N   parallel build and test jobs (default: all cores)
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
started=$SECONDS

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vellmark-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# The prefix is made (and its Wine server kept running, so every test
# program starts quickly) while the cross build runs.
bash scripts/wine-run.sh wineboot --init >/dev/null 2>&1 &
booting=$!
"$wineserver" -p 2>/dev/null || true

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
wait "$booting"
status=0
# A Wine process has been seen to hang, rarely, in a wait that the program
# had already been woken from (random_tests, random_thread_tests, under a
# loaded machine); a program that times out is run once more.
ctest --preset windows -j "$jobs" --repeat after-timeout:2 || status=1
echo "windows stage: $((SECONDS - started)) s"
exit $status
