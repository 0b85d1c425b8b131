#!/usr/bin/env bash
# Runs one Windows program under Wine: the emulator of the windows preset's
# tests. WINEPREFIX comes from the caller (scripts/windows-test.sh makes a
# fresh one); Wine's own chatter on stderr is kept to errors.
set -eu
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
