#!/usr/bin/env bats
# The recorder's limits: the card's free space and the battery's cells.

load helpers
load claim-helpers
load record-helpers

teardown() {
    stop_recorders
    stop_claims
    stop_fakes
}

@test "cells at or under the low warning count only on battery with a reading" {
    local name want
    while IFS='|' read -r name want; do
        rm -rf "$SYS/class/power_supply"
        put "$FAKE/gpio/gpiochip4-6" 0
        case $name in
            at-warning) battery 3400000 20 ;;
            under) battery 3390000 10 ;;
            above) battery 3410000 30 ;;
            on-mains) battery 3300000 5; put "$FAKE/gpio/gpiochip4-6" 1 ;;
            unreadable) battery "" 5 ;;
            no-battery) ;;
        esac
        run radio_fn cell_low
        [ "$status" -eq "$want" ] || { echo "$name: $status" >&2; false; }
    done <<'EOF2'
at-warning|0
under|0
above|1
on-mains|1
unreadable|1
no-battery|1
EOF2
}

@test "the recorder ends when the card reaches the free space it leaves" {
    start_claim a claim s1 mac1
    next_line a
    echo 2000000 >"$FAKE/free_kb"
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    echo 1048576 >"$FAKE/free_kb"
    wait_file "$REC/record.log" '^recorder state=end reason=space ' 80
    wait_claim_gone
    run "$RADIO" record list s1
    [[ ${lines[0]} == "record session=s1 state=ended reason=space "* ]]
}
