# A stand-in for sync(1) that logs, for each path it is given, what is there at that moment
# ("file <path>", "folder <path>" without a trailing slash, "missing <path>"), and "all" when it is
# given none, to $SYNC_LOG. A file logged as "file" was synced before anything renamed it away.
# shellcheck shell=bash

# sync_stub <stub path>
sync_stub() {
    mkdir -p "$(dirname "$1")"
    cat >"$1" <<'EOF2'
#!/bin/bash
if [ $# -eq 0 ]; then echo all >>"$SYNC_LOG"; exit 0; fi
for path; do
    if [ -d "$path" ]; then echo "folder ${path%/}"
    elif [ -f "$path" ]; then echo "file $path"
    else echo "missing $path"; fi
done >>"$SYNC_LOG"
EOF2
    chmod +x "$1"
}

# synced_then_renamed <copy> <folder>: the copy was synced while it was there, and the next sync
# was its folder's.
synced_then_renamed() {
    grep -A1 -Fx "file $1" "$SYNC_LOG" | tail -n 1 | grep -Fxq "folder ${2%/}" ||
        { echo "not synced before and after its rename: $1"; cat "$SYNC_LOG"; return 1; }
}
