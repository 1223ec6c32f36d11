#!/bin/sh
# Runs a compiler command that writes a precompiled header, again when GCC stopped with its internal
# error in gt_pch_save. GCC 12 checks, as it writes the header, where each pointer it must relocate
# lies in the image, and that check fails on some layouts of it. The layout follows the compiler's
# own heap addresses, which differ every run (no two runs write the same header), so the next run
# writes it: seen in two of 66 runs of the tests' header here, and in CI.
#
# usage: pch-retry.sh COMPILER ARGUMENT...
set -u
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
tries=1
while :; do
    status=0
    "$@" 2>"$errors" || status=$?
    if [ "$status" -ne 0 ] && [ "$tries" -lt 3 ] && grep -q "internal compiler error: in gt_pch_save" "$errors"; then
        echo "pch-retry.sh: GCC could not write the precompiled header (its gt_pch_save check); compiling it again" >&2
        tries=$((tries + 1))
        continue
    fi
    cat "$errors" >&2
    exit "$status"
done
