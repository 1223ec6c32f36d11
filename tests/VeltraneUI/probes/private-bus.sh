#!/bin/sh
# Runs the probe tests that talk to D-Bus ($1) on a private bus of their own, which they also use
# as the system bus, so that a fake org.bluez can answer them. Without dbus-run-session the program
# still runs, and its tests skip saying what is missing.
set -eu

program=${1:?}
if ! command -v dbus-run-session >/dev/null 2>&1; then
    VELTRANE_BUS_SKIP="not installed: dbus-run-session (Debian package dbus)" exec "$program"
fi
exec dbus-run-session -- "$program"
