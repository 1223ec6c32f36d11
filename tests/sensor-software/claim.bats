#!/usr/bin/env bats
# A claim on a free sensor, the end of its channel, release and holder.

load helpers
load claim-helpers

teardown_fixtures() {
    stop_claims
    stop_fakes
}

@test "a claim holds the sensor with a line each second until its channel closes" {
    # Without armed filters a pulled cable changes nothing: the channel alone decides.
    put "$SYS/class/net/eth0/carrier" 0
    start_claim a claim s1 mac1
    next_line a
    [[ $line =~ $claim_re ]] && [ "${BASH_REMATCH[1]}" = s1 ] && [ "${BASH_REMATCH[2]}" = mac1 ]
    next_line a
    [ "$line" = "power undervoltage=0 throttled=0x0 ext5v=5.09 battery=0" ]
    local i
    for i in 1 2; do
        next_line a
        [[ $line =~ $held_re ]]
        [[ $line == "held session=s1 "* ]]
    done
    # A change of the undervoltage alarm brings a fresh power line. Renamed into place, so that
    # the claim never reads the file half written (an empty alarm reads as none).
    put "$T/alarm" 1
    mv "$T/alarm" "$SYS/class/hwmon/hwmon0/in0_lcrit_alarm"
    local power=""
    for i in 1 2 3; do
        next_line a
        if [[ $line == power* ]]; then power=$line; break; fi
    done
    [ "$power" = "power undervoltage=1 throttled=0x0 ext5v=5.09 battery=0" ]

    run --separate-stderr "$RADIO" holder
    [ "$status" -eq 3 ]
    [[ $output =~ $claim_re ]]
    [[ $stderr =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s1\ from\ mac1\ since\ [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]]
    run "$RADIO" -s s1 holder
    [ "$status" -eq 0 ]
    run "$RADIO" -s s2 holder
    [ "$status" -eq 3 ]

    local closed=$SECONDS
    close_channel a
    claim_exit a
    [ "$claim_status" -eq 0 ]
    ((SECONDS - closed <= 2))
    run "$RADIO" holder
    [ "$status" -eq 0 ]
    [ "$output" = "claim held=0" ]
    [ ! -e "$VELTRANE_RUN/veltrane-claim" ]
}

@test "release ends the holder's claim and leaves another session's alone" {
    start_claim a claim s1 mac1
    next_line a
    [[ $line =~ $claim_re ]]
    run "$RADIO" release s9
    [ "$status" -eq 0 ]
    [ "$output" = "release session=s9 held=0" ]
    run "$RADIO" holder
    [[ $output == "claim held=1 session=s1 "* ]]
    run "$RADIO" release s1
    [ "$status" -eq 0 ]
    [ "$output" = "release session=s1 held=1" ]
    claim_exit a
    [ "$claim_status" -eq 0 ]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
    run "$RADIO" release s1
    [ "$output" = "release session=s1 held=0" ]
}

@test "a claim file naming a dead or foreign process is no holder" {
    local claim_file=$VELTRANE_RUN/veltrane-claim
    sleep 0.1 &
    local dead=$!
    wait "$dead"
    local pid
    for pid in "$dead" $$ 1 0 "none"; do
        echo "session=old host=mac since=1 pid=$pid" >"$claim_file"
        run "$RADIO" holder
        [ "$status" -eq 0 ]
        [ "$output" = "claim held=0" ]
    done
    # A live process that is a claim does hold, and so does a recorder that took one over.
    fake_radio record run old
    echo "session=old host=mac since=1 pid=$FAKE_PID recorder=1" >"$claim_file"
    run --separate-stderr "$RADIO" holder
    [ "$status" -eq 3 ]
    [ "$output" = "claim held=1 session=old host=mac since=1 recorder=1" ]
    # A stale file is overwritten by the next claim without a wait.
    echo "session=old host=mac since=1 pid=$dead" >"$claim_file"
    local started=$SECONDS
    start_claim a claim s1 mac1
    next_line a
    [[ $line == "claim held=1 session=s1 host=mac1 "* ]]
    ((SECONDS - started <= 1))
}

@test "a claim that ends while another holds the lock leaves the claim file alone and the sensor free" {
    local claim_file=$VELTRANE_RUN/veltrane-claim
    start_claim a claim s1 mac1
    next_line a
    [[ $line == "claim held=1 session=s1 "* ]]
    local before
    before=$(cat "$claim_file")
    # A command that hangs under the lock, as an install's make holds it for minutes.
    # One process that ends with its kill, and the lock with it.
    bash -c 'exec 8<"$1" && flock 8 && exec sleep 8' _ "$VELTRANE_LOCK" 3>&- &
    local hung=$!
    sleep 0.3
    local asked=$SECONDS
    run "$RADIO" release s1
    [ "$status" -eq 0 ]
    [ "$output" = "release session=s1 held=1" ]
    claim_exit a
    [ "$claim_status" -eq 0 ]
    ((SECONDS - asked <= 4))
    # Not removed outside the lock, where a take-over may be writing its own; what it names has
    # ended, so the sensor reads as free.
    [ "$(cat "$claim_file")" = "$before" ]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
    kill "$hung"
    wait "$hung" || true
    start_claim b claim s2 mac2
    next_line b
    [[ $line == "claim held=1 session=s2 host=mac2 "* ]]
}

@test "links planted where root writes send nothing outside the run folder" {
    mkdir -p "$T/outside"
    printf 'precious\n' >"$T/outside/file"
    # The claim file's own path, and the temporary names a writer's PID would give.
    ln -s "$T/outside" "$VELTRANE_RUN/veltrane-claim"
    local k
    for ((k = 1; k <= 400; k++)); do
        ln -s "$T/outside/file" "$VELTRANE_RUN/veltrane-claim.$((BASHPID + k))"
    done
    start_claim a claim s1 mac1
    next_line a
    [[ $line == "claim held=1 session=s1 host=mac1 "* ]]
    ln -s "$T/outside" "$VELTRANE_RUN/veltrane-arm.${CLAIM_PID[a]}"
    [ ! -L "$VELTRANE_RUN/veltrane-claim" ]
    run "$RADIO" release s1
    [ "$output" = "release session=s1 held=1" ]
    claim_exit a
    [ "$(ls -A "$T/outside")" = file ]
    [ "$(cat "$T/outside/file")" = precious ]
    [ -L "$VELTRANE_RUN/veltrane-arm.${CLAIM_PID[a]}" ]
}

@test "require_claim lets only the holding session through" {
    fake_radio claim s1 mac1
    echo "session=s1 host=mac1 since=$(date -d 12:34:56 +%s) pid=$FAKE_PID" >"$VELTRANE_RUN/veltrane-claim"
    local session
    for session in "" s2; do
        run bash -c 'source "$1"; SESSION=$2; require_claim tune; echo ran' _ "$RADIO" "$session"
        [ "$status" -eq 3 ]
        [ "$output" = "veltrane-radio: the sensor is held by session s1 from mac1 since 12:34:56: tune refused" ]
    done
    run bash -c 'source "$1"; SESSION=s1; require_claim tune; echo ran' _ "$RADIO"
    [ "$status" -eq 0 ]
    [ "$output" = ran ]
    stop_fakes
    run bash -c 'source "$1"; require_claim tune; echo ran' _ "$RADIO"
    [ "$output" = ran ]
}
