#!/bin/sh
# Runs the screenshot program ($1) on an X server of its own. Without xvfb-run, or when it cannot
# start a server, the program still runs and its test skips, saying why.
set -eu
program=${1:?}
if ! command -v xvfb-run >/dev/null 2>&1; then
    VELTRANE_XVFB_SKIP="xvfb-run is not installed (Debian packages xvfb, xauth)" QT_QPA_PLATFORM=offscreen exec "$program"
fi
if ! xvfb-run -a true >/dev/null 2>&1; then
    VELTRANE_XVFB_SKIP="xvfb-run could not start an X server" QT_QPA_PLATFORM=offscreen exec "$program"
fi
QT_QPA_PLATFORM=xcb exec xvfb-run -a "$program"
