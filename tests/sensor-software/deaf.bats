#!/usr/bin/env bats
# The recorder's watch for a radio whose firmware went deaf.

load helpers
load claim-helpers
load record-helpers

teardown_fixtures() {
    stop_recording_fixtures
}

# stats <from s> <to s> <ifrx per s> <recv per s> [<ifrx at from> <recv at from>]: one stats line
# a second, as the capture program writes them, appended to $LOG.
stats() {
    local t ifrx=${5:-1000} recv=${6:-10}
    for ((t = $1; t <= $2; t++)); do
        printf 'stats ts=%d.250 recv=%d drop=0 ifdrop=0 ifrx=%d written=%d utrunc=0 bad=0\n' \
            $((1766770000 + t)) "$recv" "$ifrx" "$recv" >>"$LOG"
        ifrx=$((ifrx + $3)) recv=$((recv + $4))
    done
    LAST_IFRX=$((ifrx - $3)) LAST_RECV=$((recv - $4))
}

@test "deaf_check wants a usual rate, two still seconds and no frame of the focus" {
    LOG=$T/cap.log
    local name want
    while IFS='|' read -r name want; do
        rm -f "$LOG"
        case $name in
            still) stats 0 12 500 0; stats 13 14 0 0 "$LAST_IFRX" "$LAST_RECV" ;;
            focus-heard) stats 0 12 500 0; stats 13 14 0 1 "$LAST_IFRX" "$LAST_RECV" ;;
            one-still-second) stats 0 12 500 0; stats 13 13 0 0 "$LAST_IFRX" "$LAST_RECV" ;;
            slowing) stats 0 12 500 0; stats 13 14 20 0 "$LAST_IFRX" "$LAST_RECV" ;;
            few-rates) stats 0 8 500 0; stats 9 10 0 0 "$LAST_IFRX" "$LAST_RECV" ;;
            quiet-channel) stats 0 12 5 0; stats 13 14 0 0 "$LAST_IFRX" "$LAST_RECV" ;;
            # A capture started again: its counters begin anew, so the history before is not its.
            restarted) stats 0 12 500 0; stats 13 15 0 0 3 0 ;;
            old-history) stats 0 12 500 0; stats 13 44 0 0 "$LAST_IFRX" "$LAST_RECV" ;;
            empty) : >"$LOG" ;;
        esac
        run radio_fn deaf_check "$LOG"
        [ "$output" = "$want" ] || { echo "$name: $output" >&2; false; }
    done <<'EOF2'
still|probe
focus-heard|heard
one-still-second|none
slowing|probe
few-rates|none
quiet-channel|none
restarted|none
old-history|none
empty|none
EOF2
}

@test "a deaf radio is probed once 20 MHz above, and again only after its focus was heard" {
    start_claim a claim s1 mac1
    next_line a
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    LOG=$REC/capA.log
    stats 0 12 500 0
    stats 13 14 0 0 "$LAST_IFRX" "$LAST_RECV"
    wait_file "$REC/record.log" '^deaf role=capA state=probe away=5200 ts='
    wait_file "$REC/record.log" '^tune role=capA freq=5180 width=80 center1=5210 verified=yes '
    grep -q '^tune role=capA freq=5200 width=20 center1=5200 verified=yes ' "$REC/record.log"
    diff -u - <(grep 'set freq' "$STUB_LOG") <<'EOF2'
iw dev capA set freq 5200 20
iw dev capA set freq 5180 80 5210
EOF2
    # Still deaf two more seconds later: the probe is spent.
    sleep 2.2
    [ "$(grep -c '^deaf ' "$REC/record.log")" -eq 1 ]
    # A frame of the focus, then silence again: a new probe.
    stats 15 15 0 0 "$LAST_IFRX" "$((LAST_RECV + 1))"
    sleep 1.2
    [ "$(grep -c '^deaf ' "$REC/record.log")" -eq 1 ]
    stats 16 17 0 0 "$LAST_IFRX" "$LAST_RECV"
    wait_lines "$REC/record.log" '^deaf ' 2 30
    [ "$(grep -c '^deaf role=capA state=probe away=5200 ' "$REC/record.log")" -eq 2 ]
}

@test "a probe skips the other radio's channel and says when it has nowhere to go" {
    start_claim a claim s1 mac1
    next_line a
    # With only 5200 and 5220 in the list: capA on 5220 finds capB on the one beside it; capB,
    # alone, goes up to 5220; without a channel there is nothing to probe from.
    put "$FAKE/iw/capB.info" "	channel 40 (5200 MHz), width: 20 MHz, center1: 5200 MHz"
    put "$FAKE/iw/capA.info" "	channel 44 (5220 MHz), width: 20 MHz, center1: 5220 MHz"
    echo 'channels_5g="40 44"' >>"$VELTRANE_CONF"
    run bash -c 'source "$1"; REC_LOG=$2; SESSION=s1; deaf_probe capA capB; deaf_probe capB ""; rm "$3"; deaf_probe capA capB' \
        _ "$RADIO" "$T/probe.log" "$FAKE/iw/capA.info"
    [ "$status" -eq 0 ]
    grep -q '^deaf role=capA state=unprobed why=no-channel-beside ts=' "$T/probe.log"
    grep -q '^deaf role=capB state=probe away=5220 ts=' "$T/probe.log"
    grep -q '^deaf role=capA state=unprobed why=no-channel ts=' "$T/probe.log"
}
