#!/usr/bin/env bats
# The recorder that does not record: a hand-over the sensor refuses, a start whose capture opens
# no file, a capture that stops starting. Each leaves its reason where the Mac reads it.

load helpers
load claim-helpers
load record-helpers

teardown_fixtures() {
    stop_recording_fixtures
}

# claim_s1: a claim of session s1 from mac1.
claim_s1() {
    start_claim a claim s1 mac1
    next_line a
}

@test "a hand-over the sensor refuses leaves its reason in the recording and nothing else" {
    local why message want
    while IFS='|' read -r why message; do
        case $why in
            df) want=card ;;
            gone) want=error ;;
            *) want=$why ;;
        esac
        claim_s1
        run "$RADIO" record arm s1 capA "wlan type mgt"
        [ "$status" -eq 0 ]
        case $why in
            space) echo 1048576 >"$FAKE/free_kb" ;;
            no-interface) mv "$SYS/class/net/capA" "$T/capA.away" ;;
            systemd-run) stub systemd-run <<<'exit 1' ;;
            # The card takes the folder but not the filter's file.
            card) stub mktemp <<<'[[ $* != *.filter.* ]] || exit 1; exec /usr/bin/mktemp "$@"' ;;
            df) touch "$FAKE/df.fail" ;;
            # Another session's claim, found by the hand-over before this claim's own end.
            held) echo "session=s2 host=mac2 since=0 pid=${CLAIM_PID[a]}" >"$VELTRANE_RUN/veltrane-claim" ;;
            gone) rm "$VELTRANE_RUN/veltrane-claim" ;;
        esac
        close_channel a
        claim_exit a
        [ "$claim_status" -eq 0 ]
        run "$RADIO" holder
        [ "$output" = "claim held=0" ]
        run "$RADIO" record list s1
        [[ ${lines[0]} =~ ^record\ session=s1\ state=ended\ reason=refused\ ended=[0-9]+\.[0-9]{3}\ why=$want ]] ||
            { echo "$why: ${lines[0]}" >&2; false; }
        grep -qx "recorder state=end reason=refused why=$want ts=[0-9.]*" "$REC/record.log"
        grep -qxF "veltrane-radio: ${message//REC/$REC}" "$REC/record.log"
        if [[ $why != systemd-run ]]; then
            # Nothing but the reason where nothing was started.
            [ "$(cd "$REC" && echo *)" = "record.end record.log" ]
        fi
        [ ! -e "$FAKE/unit.pids" ]
        rm -rf "$REC" "$T/a.out" "$FAKE/free_kb" "$FAKE/df.fail" "$STUBS/mktemp"
        [[ ! -e $T/capA.away ]] || mv "$T/capA.away" "$SYS/class/net/capA"
        make_stubs
        cap_standin
        unset 'CLAIM_PID[a]'
    done <<'EOF2'
space|record start: 1024 MiB free on the card, the recorder leaves 1024 MiB
no-interface|record start: capA has no interface; sudo veltrane-radio up
systemd-run|record start: systemd-run failed
card|record start: cannot write REC/capA.filter
df|record start: df cannot read the card's free space
held|the sensor is held by session s2 from mac2 since 00:00:00: record start refused
gone|record start: session s1 holds no claim
EOF2
}

@test "a record start whose capture opens no file ends its recorder and gives the claim back" {
    # A capture that exits at once, before any file.
    stub veltrane-cap <<'EOF2'
echo "veltrane-cap: capA: no such device" >&2
exit 1
EOF2
    claim_s1
    run --separate-stderr "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-radio: record start: a capture did not open its first file ($REC/record.log)" ]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
    run "$RADIO" record list s1
    [[ ${lines[0]} =~ ^record\ session=s1\ state=ended\ reason=failed\ ended=[0-9.]+\ why=capture$ ]]
    # Nothing restarts the capture any more.
    local starts
    starts=$(grep -c '^cap role=capA state=start ' "$REC/record.log")
    sleep 2
    [ "$(grep -c '^cap role=capA state=start ' "$REC/record.log")" -eq "$starts" ]
    ((starts <= 6))
}

@test "a recorder whose capture stops starting ends after its tries and says why" {
    export VELTRANE_RECORD_CAP_TRIES=3
    claim_s1
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    claim_exit a
    # From now on the capture exits before it opens a file, as it does with its radio gone.
    stub veltrane-cap <<'EOF2'
echo "veltrane-cap: capA: no such device" >&2
exit 1
EOF2
    touch "$FAKE/cap-capA.exit"
    wait_file "$REC/record.log" '^recorder state=end reason=failed why=capture ' 100
    wait_claim_gone
    [ "$(grep -c '^cap role=capA state=exit rc=1 ' "$REC/record.log")" -eq 3 ]
    grep -q '^cap role=capA state=failed tries=3 ' "$REC/record.log"
    run "$RADIO" record list s1
    [[ ${lines[0]} =~ ^record\ session=s1\ state=ended\ reason=failed\ ended=[0-9.]+\ why=capture$ ]]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
}
