#!/usr/bin/env bats
# The recorder's limits: the card's free space, the battery's cells and the time after a drop.

load helpers
load claim-helpers
load record-helpers

teardown_fixtures() {
    stop_recording_fixtures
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

@test "the recorder ends when the card reaches the free space it leaves, not when df cannot read it" {
    start_claim a claim s1 mac1
    next_line a
    echo 2000000 >"$FAKE/free_kb"
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    touch "$FAKE/df.fail"
    local checks i
    # Two checks of the card after it: the first has had its effect by the second.
    checks=$(grep -c '^df ' "$STUB_LOG")
    for ((i = 0; i < 300; i++)); do
        (($(grep -c '^df ' "$STUB_LOG") > checks + 1)) && break
        sleep 0.1
    done
    ((i < 300))
    run "$RADIO" record list s1
    [[ ${lines[0]} == "record session=s1 state=running "* ]]
    rm "$FAKE/df.fail"
    echo 1048576 >"$FAKE/free_kb"
    wait_file "$REC/record.log" '^recorder state=end reason=space ' 80
    wait_claim_gone
    run "$RADIO" record list s1
    [[ ${lines[0]} == "record session=s1 state=ended reason=space "* ]]
}

@test "a step of the time of day neither ends the drop limit early nor holds it off" {
    [[ -n ${VELTRANE_CLOCK_STEP-} && -f $VELTRANE_CLOCK_STEP ]] || skip "no clock shim (VELTRANE_CLOCK_STEP)"
    export VELTRANE_RECORD_DROP_LIMIT=4 CLOCK_STEP_FILE=$T/clock-step LD_PRELOAD=$VELTRANE_CLOCK_STEP
    # A sanitized capture program finds the shim before the sanitizer's runtime, which is meant.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    local step
    for step in 600 -600; do
        echo 0 >"$CLOCK_STEP_FILE"
        start_claim a claim s1 mac1
        next_line a
        run "$RADIO" record arm s1 capA "wlan type mgt"
        [ "$status" -eq 0 ]
        close_channel a
        claim_exit a
        wait_file "$REC/record.log" '^recorder state=start session=s1 roles=capA pid=[0-9]* cause=dropped-channel '
        local started=$SECONDS
        echo "$step" >"$CLOCK_STEP_FILE"
        sleep 2
        # Two seconds on, whichever way the clock went: still recording.
        run "$RADIO" record list s1
        [[ ${lines[0]} == "record session=s1 state=running "* ]] || { echo "step $step: ${lines[0]}" >&2; false; }
        wait_file "$REC/record.log" '^recorder state=end reason=timeout ' 60
        wait_claim_gone
        echo 0 >"$CLOCK_STEP_FILE"
        rm -rf "$REC" "$T/a.out"
        unset 'CLAIM_PID[a]'
    done
}
