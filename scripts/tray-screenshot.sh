#!/usr/bin/env bash
# Shows VellmarkSrv's tray icon in a real tray host and saves a picture of
# the icon with its menu open: an Xfce panel (its systray plugin hosts
# StatusNotifierItems and draws their dbusmenu menus) on a virtual X
# screen, with a private session bus and a private per-user registry of
# three stores. Nothing of the desktop or the user's registry is touched.
#
#   bash scripts/tray-screenshot.sh [OUTPUT.png]   (default docs/server/tray.png)
#
# BUILD=dir picks the build tree (default build/release; built when
# missing). The packages below are only for this script; it installs them
# when missing (as root or with sudo), install-deps.sh does not.
set -eu
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/server/tray.png}")
build=${BUILD:-build/release}
packages=(xvfb xfce4-panel xdotool imagemagick x11-utils dbus-daemon dbus-session-bus-common)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ! -x "$build/server/VellmarkSrv" ]; then
  bash scripts/install-deps.sh
  cmake --preset release >/dev/null && cmake --build --preset release --target VellmarkSrv
  build=build/release
fi
server=$(realpath "$build/server/VellmarkSrv")

work=$(mktemp -d /tmp/vellmark-tray-shot-XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private user: home, runtime, configuration and state folders.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
  XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/vellmark" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
for store in personal work-ca signing; do mkdir -p "$work/stores/$store"; done
cat > "$XDG_CONFIG_HOME/vellmark/registry" <<REG
[SOFTWARE\\Corvane\\HalvexII\\Vellmark]
"$work/stores/personal/"="Personal"
"$work/stores/work-ca/"="Work CA"
"$work/stores/signing/"="Code signing"
REG

# One panel at the top of the screen: a spacer, then the tray.
panel_xml=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$panel_xml"
cat > "$panel_xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
XML

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "timed out waiting for: $*" >&2; return 1; }
    sleep 0.2
  done
}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 480x270x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
wait_for 30 xwininfo -root

dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
wait_for 30 test -S "$XDG_RUNTIME_DIR/bus"

xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
pids+=($!)
wait_for 60 dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher \
  /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
  string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered

"$server" >"$work/server.log" 2>&1 &
pids+=($!)
wait_for 60 grep -q "tray icon shown" "$work/server.log"
sleep 2  # the panel draws the new item

# The icon is the rightmost item of the panel: open its menu there.
read -r width _ < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
xdotool mousemove $((width - 16)) 15 click 1
sleep 2  # the menu opens and draws
mkdir -p "$(dirname "$out")"
# The panel's right end with the open menu.
import -window root -gravity NorthEast -crop 300x200+0+0 +repage "$out"
echo "saved $out"
cat "$work/server.log"
