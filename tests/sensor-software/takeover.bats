#!/usr/bin/env bats
# Two sessions: the wait and the refusal, the take-over, and a session's second claim.

load helpers
load claim-helpers

# wait_file_line <file> <pattern>: waits a few seconds for a line of the file.
wait_file_line() {
    local i
    for ((i = 0; i < 50; i++)); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

teardown_fixtures() {
    stop_claims
    stop_fakes
}

@test "another session is refused after the wait, and --take-over ends the holder" {
    start_claim a claim s1 mac1
    next_line a
    local held_line=$line
    [[ $held_line =~ $claim_re ]]

    local started=$EPOCHREALTIME
    run --separate-stderr "$RADIO" claim s2 mac2
    local waited
    waited=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
    [ "$status" -eq 3 ]
    [ "$output" = "$held_line" ]
    [[ $stderr =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s1\ from\ mac1\ since\ [0-9:]{8}\;\ claim\ --take-over\ ends\ it$ ]]
    awk -v w="$waited" 'BEGIN { exit !(w >= 2.5 && w < 6) }'

    start_claim b claim --take-over s2 mac2
    next_line b
    [[ $line == "claim held=1 session=s2 host=mac2 "* ]]
    claim_exit a
    [ "$claim_status" -eq 0 ]
    run "$RADIO" -s s2 holder
    [ "$status" -eq 0 ]
    [[ $output == "claim held=1 session=s2 host=mac2 "* ]]

    # The same session's new claim replaces its first without waiting or refusing.
    started=$SECONDS
    start_claim c claim s2 mac3
    next_line c
    [[ $line == "claim held=1 session=s2 host=mac3 "* ]]
    ((SECONDS - started <= 2))
    claim_exit b
    [ "$claim_status" -eq 0 ]
    run "$RADIO" holder
    [[ $output == "claim held=1 session=s2 host=mac3 "* ]]
}

@test "a holder that will not end stops the new claim, which leaves no claim of its own" {
    IGNORE_TERM=1 fake_radio claim old mac0
    echo "session=old host=mac0 since=1 pid=$FAKE_PID" >"$VELTRANE_RUN/veltrane-claim"
    run --separate-stderr "$RADIO" claim --take-over s1 mac1
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-radio: the claim of session old (pid $FAKE_PID) did not end" ]
    [ ! -e "$VELTRANE_RUN/veltrane-claim" ]
}

@test "a hang-up ends the claim like a closed channel" {
    start_claim a claim s1 mac1
    next_line a
    [[ $line == "claim held=1 session=s1 "* ]]
    kill -HUP "${CLAIM_PID[a]}"
    claim_exit a
    [ "$claim_status" -eq 0 ]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
}

@test "with armed filters a pulled cable ends the claim after two dark seconds" {
    start_claim a claim s1 mac1
    next_line a
    local arm=$VELTRANE_RUN/veltrane-arm.${CLAIM_PID[a]}
    mkdir "$arm"
    echo "wlan type mgt" >"$arm/capA"
    next_line a
    next_line a
    [[ $line =~ $held_re ]]
    put "$SYS/class/net/eth0/carrier" 0
    local pulled=$SECONDS
    claim_exit a
    [ "$claim_status" -eq 0 ]
    ((SECONDS - pulled >= 1 && SECONDS - pulled <= 4))
    [ ! -e "$arm" ]
    [ ! -e "$VELTRANE_RUN/veltrane-claim" ]
}

@test "a take-over overtaken by another before its line names the new holder and exits 3" {
    # The first holder ignores TERM, so the first take-over is still waiting for it to end.
    IGNORE_TERM=1 fake_radio claim old mac0
    echo "session=old host=mac0 since=1 pid=$FAKE_PID" >"$VELTRANE_RUN/veltrane-claim"
    start_claim b claim --take-over s2 mac2
    wait_file_line "$VELTRANE_RUN/veltrane-claim" 'session=s2 '
    start_claim c claim --take-over s3 mac3
    next_line c
    [[ $line == "claim held=1 session=s3 host=mac3 "* ]]
    next_line b
    [[ $line == "claim held=1 session=s3 host=mac3 "* ]]
    claim_exit b
    [ "$claim_status" -eq 3 ]
    grep -q '^veltrane-radio: the sensor is held by session s3 from mac3 since [0-9:]*: this claim was taken over$' "$T/b.err"
    run "$RADIO" -s s3 holder
    [ "$status" -eq 0 ]
    [[ $output == "claim held=1 session=s3 host=mac3 "* ]]
}
