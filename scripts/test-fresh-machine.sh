#!/usr/bin/env bash
# Checks the product on a brand-new minimal Debian 12 root (the shared
# fresh-machine tool, as root), the way a new user's machine meets it:
#   scripts/test-fresh-machine.sh deb      builds the packages here, then on
#                                          the fresh root: apt install of both
#                                          (nothing but Debian's packages),
#                                          vellmarkctl seed, removal
#   scripts/test-fresh-machine.sh readme   runs the README's "Install" commands
#                                          word for word on the fresh root
# Slow (minutes): not part of scripts/test.sh. FRESH_CORES=N as for the tool.
set -eu
cd "$(dirname "$0")/.."
tool=${FRESH_MACHINE:-../shared/tools/fresh-machine.sh}
[ -x "$tool" ] || tool=/work/shared/tools/fresh-machine.sh
mode=${1:-deb}
shared=$(mktemp -d)
trap 'rm -rf "$shared"' EXIT

# Stops the server vellmarkctl started, by the process id its log gives:
# the chroot shares the host's processes, so nothing is signalled by name.
stop_server='pid=$(sed -n "s/.*listening on .* (process \([0-9]*\)).*/\1/p" \
    /root/.local/state/vellmark/VellmarkSrv.log | tail -n 1)
  test -n "$pid"
  kill -TERM "$pid"
  for i in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the server did not stop"; exit 1; fi
  grep -q stopped /root/.local/state/vellmark/VellmarkSrv.log'

case $mode in
  deb)
    bash scripts/build-deb.sh
    cp build/deb/vellmark_*_amd64.deb build/deb/vellmark-dev_*_amd64.deb "$shared/"
    command='set -ex
      apt-get update -qq
      apt-get install -y -qq /srv/shared/vellmark_*_amd64.deb /srv/shared/vellmark-dev_*_amd64.deb
      dpkg -s vellmark | grep ^Depends
      test -f /usr/include/vellmark/VellmarkCli.h
      test -f /usr/lib/systemd/user/vellmark.socket
      vellmarkctl seed | grep -E "^[0-9a-f]{64}$"
      printf abc | halvex hash sha256
      VellmarkSrv --version
'"$stop_server"'
      apt-get remove -y -qq vellmark-dev vellmark
      test ! -e /usr/bin/VellmarkSrv
      test -z "$(ls /usr/lib/*/libVellmarkCli* 2>/dev/null)"
      echo "fresh machine: the packages install, work and go"'
    ;;
  readme)
    # The commands of the README's Install section, from the code blocks
    # before the systemd part (a chroot has no user manager to enable a
    # unit in).
    command=$(awk '/^## Install$/ { on = 1; next } /^## / { on = 0 }
      on && /systemctl --user/ { exit } on && /^    / { sub(/^    /, ""); print }' README.md)
    command="set -ex
$command
$stop_server
echo 'fresh machine: the README install steps work'"
    ;;
  *)
    echo "usage: scripts/test-fresh-machine.sh deb|readme" >&2
    exit 2
    ;;
esac
log=$(mktemp --suffix=.log)
echo "fresh machine ($mode), log in $log:"
printf '%s\n' "$command" | sed 's/^/  | /'
bash "$tool" "$PWD" "$shared" "$command" "$log"
