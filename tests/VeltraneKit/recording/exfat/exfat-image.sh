#!/bin/sh
# Runs the exFAT tests ($1) in a fresh exFAT image, attached to a loop device and mounted through
# FUSE (exfat-fuse), the way a USB drive formatted elsewhere is. Needs root for the loop device and
# the mount; without it, or without the tools, it exits 77, which CTest counts as a skip, and says
# why.
set -eu

program=${1:?the test program}

skip() {
    echo "skipped: $1" >&2
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "a loop device and a FUSE mount need root"
missing=""
for tool in mkfs.exfat mount.exfat-fuse losetup umount; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
[ -z "$missing" ] || skip "not installed:$missing (Debian packages exfatprogs, exfat-fuse, mount)"
[ -c /dev/fuse ] || skip "this machine has no /dev/fuse"

work=$(mktemp -d)
loop=""
cleanup() {
    if mountpoint -q "$work/mnt" 2>/dev/null; then umount "$work/mnt" || true; fi
    if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

truncate -s 64M "$work/image"
mkfs.exfat "$work/image" >/dev/null
# losetup prints the device it took; a machine without free loop devices cannot run the test.
loop=$(losetup -f --show "$work/image" 2>/dev/null) || { loop=""; cleanup; trap - EXIT; skip "no loop device could be attached"; }
mkdir "$work/mnt"
if ! mount.exfat-fuse "$loop" "$work/mnt" >/dev/null 2>&1; then
    cleanup
    trap - EXIT
    skip "the exFAT image could not be mounted through FUSE"
fi

status=0
VELTRANE_EXFAT_DIR="$work/mnt" "$program" || status=$?
exit "$status"
