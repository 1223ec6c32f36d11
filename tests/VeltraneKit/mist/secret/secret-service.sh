#!/bin/sh
# Runs the Secret Service tests ($1) against a keyring of their own, on a private session bus that
# activates no services: first with nothing serving secrets on it, then with gnome-keyring-daemon,
# unlocked with a test password, in a home folder made for the run. Without the tools the program
# still runs, and its tests skip saying what is missing.
set -eu

if [ "${1:-}" = "--inside" ]; then
    program=$2
    printf %s "veltrane-test-password" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
    # The daemon claims its bus name a moment after it forked.
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ]; then
            echo "gnome-keyring-daemon did not appear on the session bus" >&2
            exit 1
        fi
        sleep 0.1
    done
    VELTRANE_SECRET_BUS=keyring exec "$program" --gtest_filter='SecretService.*'
fi

program=$1
missing=""
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    VELTRANE_SECRET_SKIP="not installed:$missing (Debian packages dbus, gnome-keyring)" exec "$program"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"

VELTRANE_SECRET_BUS=empty dbus-run-session --config-file="$home/bus.conf" -- "$program" --gtest_filter='SecretServiceAbsent.*'
dbus-run-session --config-file="$home/bus.conf" -- sh "$0" --inside "$program"
