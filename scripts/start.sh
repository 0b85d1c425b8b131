#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the
# main program. Arguments are passed on to it.
set -eu
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The same configuration as scripts/test.sh (one release tree for both);
# the build re-runs CMake itself when a CMake file changes.
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}"
if [ -x build/release/server/VellmarkSrv ]; then
  exec build/release/server/VellmarkSrv "$@"
fi
exec build/release/tools/halvex/halvex "${@:---help}"
