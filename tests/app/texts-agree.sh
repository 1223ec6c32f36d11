#!/bin/sh
# The texts the GUI test's main jobs read, one file a run: all must equal the first, whatever the
# platform or the locale of the run. Skipped when no main job wrote any (no pinned tshark).
set -u
found=0
for texts in "$@"; do
    [ -f "$texts" ] && found=$((found + 1))
done
if [ "$found" -eq 0 ]; then
    echo "skipped: no main job wrote its texts"
    exit 77
fi
first=$1
shift
status=0
for other in "$@"; do
    if [ ! -f "$first" ] || [ ! -f "$other" ]; then
        echo "missing texts: $first or $other (did every main job run to its end?)"
        status=1
    elif ! diff -u "$first" "$other"; then
        status=1
    fi
done
exit $status
