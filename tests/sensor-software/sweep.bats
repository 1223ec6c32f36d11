#!/usr/bin/env bats
# Sweeps: the checks before the first hop, the lines, stopping, a second sweep and a take-over.

load helpers
load claim-helpers

teardown_fixtures() {
    signal_ours TERM "${SWEEPS[@]}"
    stop_claims
    stop_fakes
}

SWEEPS=()

# start_sweep <name> <arguments of veltrane-radio>...: in the background, output in $T/<name>.
start_sweep() {
    local name=$1
    shift
    "$RADIO" "$@" >"$T/$name" 2>"$T/$name.err" 3>&- &
    SWEEP_PID[$name]=$!
    SWEEPS+=("$!")
}
declare -gA SWEEP_PID=()

# wait_line <name> <pattern>: waits up to 20 s (a loaded machine) for a line of the sweep's output.
wait_line() {
    local i
    for ((i = 0; i < 400; i++)); do
        grep -q -- "$2" "$T/$1" && return 0
        sleep 0.05
    done
    return 1
}

sweep_status() {
    sweep_rc=0
    wait "${SWEEP_PID[$1]}" || sweep_rc=$?
}

hop_re='^hop role=capB freq=([0-9]+) width=([0-9]+) center1=([0-9]+) ok=1 ts=[0-9]+\.[0-9]{3}$'

@test "a sweep refuses a short dwell and a bad channel before it hops" {
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086
        run "$RADIO" sweep $args
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: $want" ] || { echo "$args: $output" >&2; false; }
    done <<EOF2
capB 100 5180|dwell 100 ms: at least 110 ms, one beacon interval (102.4 ms) plus the retune
capB 1e3 5180|dwell '1e3': milliseconds, digits only
capB 150 5180/80/5210/1|channel '5180/80/5210/1': <MHz>[/<width>[/<center1>]]
capB 150 5180/x|channel '5180/x': width in MHz, digits only
capB 150 5180 5x|channel '5x': frequency in MHz, digits only
capB 150 5825/80|channel '5825/80': not in the channel list (NL; channels_* in $VELTRANE_CONF)
capB 150 5180 --rounds 0|rounds '0': a whole number, 1 or more
EOF2
    [ ! -e "$STUB_LOG" ]
    run "$RADIO" sweep capB 150 --rounds 2
    [ "$status" -eq 2 ]
    run "$RADIO" sweep capB 150 5180 --rounds
    [ "$status" -eq 2 ]
    rm -rf "$SYS/class/net/capB"
    run "$RADIO" sweep capB 150 5180
    [ "$output" = "veltrane-radio: capB: no interface; sudo veltrane-radio up" ]
}

@test "two rounds over two channels give the start line, four hops and the end line" {
    run "$RADIO" sweep capB 150 5180 --rounds 2 5500/80
    [ "$status" -eq 0 ]
    [ "${#lines[@]}" -eq 6 ]
    [[ ${lines[0]} =~ ^sweep\ role=capB\ state=start\ dwell_ms=150\ channels=2\ rounds=2\ ts=[0-9]+\.[0-9]{3}$ ]]
    local i want=(5180/20/5180 5500/80/5530 5180/20/5180 5500/80/5530)
    for i in 0 1 2 3; do
        [[ ${lines[i + 1]} =~ $hop_re ]]
        [ "${BASH_REMATCH[1]}/${BASH_REMATCH[2]}/${BASH_REMATCH[3]}" = "${want[i]}" ]
    done
    [[ ${lines[5]} =~ ^sweep\ role=capB\ state=end\ rounds=2\ hops=4\ failed=0\ ts=[0-9.]+$ ]]
    [ "$(grep -c 'set freq' "$STUB_LOG")" -eq 4 ]
    grep -qx "iw dev capB set freq 5500 80 5530" "$STUB_LOG"
    [ ! -e "$VELTRANE_RUN/veltrane-sweep-capB.pid" ]
    # A dry run prints the rounds' set-freq commands and tunes nothing.
    : >"$STUB_LOG"
    run "$RADIO" -n sweep capB 150 5180 5500/80
    [ "$output" = "+ iw dev capB set freq 5180 20
+ iw dev capB set freq 5500 80 5530" ]
    [ ! -s "$STUB_LOG" ]
}

@test "TERM in the middle of a dwell ends the sweep at once with an incomplete round" {
    start_sweep s sweep capB 30000 5180 5200
    wait_line s '^hop '
    # Half the 30 s dwell, room enough for a loaded machine: the signal cut the dwell short.
    local sent=$EPOCHREALTIME
    kill -TERM "${SWEEP_PID[s]}"
    sweep_status s
    [ "$sweep_rc" -eq 0 ]
    awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 15) }'
    [[ $(tail -n 1 "$T/s") == "sweep role=capB state=end rounds=0 hops=1 failed=0 ts="* ]]
    [ ! -e "$VELTRANE_RUN/veltrane-sweep-capB.pid" ]
}

@test "a pause begun after a stop signal ran its trap ends at once" {
    # As when TERM lands while a dwell's sleeper is forked, before the wait for it begins.
    local begun=$EPOCHREALTIME
    run bash -c 'source "$1"; STOP=1; pause 30; echo paused' radio "$RADIO"
    [ "$status" -eq 0 ]
    [ "$output" = paused ]
    awk -v a="$begun" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 15) }'
}

@test "a second sweep of the role ends the first before its first hop" {
    start_sweep first sweep capB 5000 5180 5200
    wait_line first '^hop '
    [ "$(cat "$VELTRANE_RUN/veltrane-sweep-capB.pid")" = "${SWEEP_PID[first]}" ]
    run "$RADIO" sweep capB 110 5500 --rounds 1
    [ "$status" -eq 0 ]
    sweep_status first
    local ended hopped
    ended=$(awk '/state=end/ { sub(/.*ts=/, ""); print }' "$T/first")
    hopped=$(awk '/^hop/ { sub(/.*ts=/, ""); print; exit }' <<<"$output")
    [ -n "$ended" ] && [ -n "$hopped" ]
    awk -v a="$ended" -v b="$hopped" 'BEGIN { exit !(a <= b) }'
    # A PID file naming something else than a sweep of the role is stale.
    fake_radio sweep capA 500 5180
    echo "$FAKE_PID" >"$VELTRANE_RUN/veltrane-sweep-capB.pid"
    run "$RADIO" tune capB 5180 20
    [ "$status" -eq 0 ]
    kill -0 "$FAKE_PID"
    [ ! -e "$VELTRANE_RUN/veltrane-sweep-capB.pid" ]
}

@test "a hop iw refuses is reported and the sweep goes on, ending with status 1" {
    put "$FAKE/iw/capB.refuse" "command failed: Invalid argument (-22)"
    run --separate-stderr "$RADIO" sweep capB 110 5180 5200 --rounds 1
    [ "$status" -eq 1 ]
    [[ ${lines[1]} =~ ^hop\ role=capB\ freq=5180\ width=20\ center1=5180\ ok=0\ error=command_failed:_Invalid_argument_\(-22\)\ ts=[0-9.]+$ ]]
    [[ ${lines[2]} == "hop role=capB freq=5200 "*" ok=0 "* ]]
    [[ ${lines[3]} == "sweep role=capB state=end rounds=1 hops=2 failed=2 "* ]]
    [ "${stderr_lines[0]}" = "veltrane-radio: capB: 5180 MHz: command failed: Invalid argument (-22)" ]
}

@test "a take-over in the middle of a sweep ends it with status 3" {
    start_claim a claim s1 mac1
    next_line a
    start_sweep s -s s1 sweep capB 200 5180 5200
    wait_line s '^hop '
    start_claim b claim --take-over s2 mac2
    next_line b
    sweep_status s
    [ "$sweep_rc" -eq 3 ]
    [[ $(cat "$T/s.err") =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s2\ from\ mac2\ since\ [0-9:]{8}:\ sweep\ ended$ ]]
    [[ $(tail -n 1 "$T/s") == "sweep role=capB state=end "* ]]
}
