#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the release build's
# unit and integration tests (GCC), the same tests under ASan+UBSan (clang,
# the second compiler), TSan for the threaded parts (GCC), and a short
# bounded run of every fuzz target (clang), which keeps its grown corpus on
# the machine (scripts/fuzz-run.sh), and the Windows cross build with its
# tests under Wine (scripts/windows-test.sh).
#   FUZZ_SECONDS=N   seconds per fuzz target (default 20)
#   JOBS=N           parallel build and test jobs (default: all cores)
#   PACKAGE_TEST=1   also build the Debian packages, check them with lintian
#                    and install them on a fresh Debian 12 root (root and the
#                    network needed; scripts/test-fresh-machine.sh deb)
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
# The presets build with -Werror (VELLMARK_WERROR=ON) for everyone, so the
# release tree scripts/start.sh built is this one, and nothing is built twice.
# Sanitizer reports with function names and lines.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer TSAN_SYMBOLIZER_PATH=$symbolizer \
  UBSAN_SYMBOLIZER_PATH=$symbolizer
status=0
run() { echo "== $*"; "$@" || status=1; }

run bash scripts/check-format.sh
run bash scripts/check-internal-includes.sh

for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  run ctest --preset "$preset" -j "$jobs"
done

if grep -rqs 'LABELS.*threads' --include=CMakeLists.txt tests; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  run ctest --preset tsan -j "$jobs"
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_all
run ctest --preset fuzz -j "$jobs"

# The Windows build (MinGW-w64) and its tests under Wine, in a fresh prefix.
run env JOBS="$jobs" bash scripts/windows-test.sh

if [ "${PACKAGE_TEST:-0}" = 1 ]; then
  export JOBS=$jobs
  run bash scripts/test-fresh-machine.sh deb
fi

exit $status
