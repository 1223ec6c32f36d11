#!/usr/bin/env bats
# The third radio's passive survey: its checks, lines, ends, and what it leaves behind.

load helpers
load claim-helpers

teardown_fixtures() {
    [[ -z ${SURVEY_BG-} ]] || signal_ours TERM "$SURVEY_BG"
    stop_claims
    stop_fakes
}

setup_suite_fakes() {
    # The card as NetworkManager leaves it: its boot-time managed interface, soft-blocked.
    iface wlan0 phy2 1 "$SURVEY_MAC"
    put "$SYS/class/ieee80211/phy2/rfkill2/soft" 1
    # A block without a noise line, and a channel nobody asked for.
    put "$FAKE/iw/dump" "Survey data from survey
	frequency:			5180 MHz [in use]
	noise:				-92 dBm
	channel active time:		101 ms
	channel busy time:		12 ms
	channel receive time:		3 ms
	channel transmit time:		0 ms
Survey data from survey
	frequency:			5200 MHz
	noise:				-95 dBm
	channel active time:		100 ms
Survey data from survey
	frequency:			5500 MHz
	channel active time:		98 ms
	channel busy time:		40 ms
	channel receive time:		30 ms
	channel transmit time:		0 ms"
}

# After every end: no survey interface, the card blocked again, no PID file.
left_idle() {
    [ ! -e "$SYS/class/net/survey" ]
    [ "$(cat "$SYS/class/ieee80211/phy2/rfkill2/soft")" = 1 ]
    [ ! -e "$VELTRANE_RUN/veltrane-survey.pid" ]
}

scan_re='ts=[0-9]+\.[0-9]{3}$'

@test "two rounds give the start line, a line per asked channel and scan, and the end line" {
    run "$RADIO" survey 5180 --interval 200 5500 --rounds 2
    [ "$status" -eq 0 ]
    [ "${#lines[@]}" -eq 6 ]
    [[ ${lines[0]} =~ ^survey\ state=start\ phy=phy2\ addr=$SURVEY_MAC\ channels=2\ interval_ms=200\ $scan_re ]]
    local scan
    for scan in 1 2; do
        [[ ${lines[2 * scan - 1]} =~ ^survey\ freq=5180\ noise=-92\ active=101\ busy=12\ rx=3\ tx=0\ scan=$scan\ $scan_re ]]
        [[ ${lines[2 * scan]} =~ ^survey\ freq=5500\ noise=none\ active=98\ busy=40\ rx=30\ tx=0\ scan=$scan\ $scan_re ]]
        # One time stamp for the whole dump.
        [ "${lines[2 * scan - 1]##* }" = "${lines[2 * scan]##* }" ]
    done
    [[ ${lines[5]} =~ ^survey\ state=end\ scans=2\ failed=0\ $scan_re ]]
    grep -qx "iw dev wlan0 del" "$STUB_LOG"
    grep -qx "iw phy phy2 interface add survey type __ap" "$STUB_LOG"
    [ "$(grep -c '^iw dev survey scan freq 5180 5500 ap-force passive$' "$STUB_LOG")" -eq 2 ]
    # The only scan on the sensor is this one.
    ! grep -E '^iw dev cap[AB] .*scan' "$STUB_LOG" || false
    left_idle
}

@test "a survey refuses channels it cannot scan and a short interval" {
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086
        run "$RADIO" survey $args
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: $want" ] || { echo "$args: $output" >&2; false; }
    done <<EOF2
5180 5955|channel '5955': the survey scans 2.4 and 5 GHz only
5180 --interval 100|interval '100': milliseconds, 200 or more
5180 --interval 2e3|interval '2e3': milliseconds, 200 or more
5190|channel '5190': not in the channel list (NL; channels_* in $VELTRANE_CONF)
5180MHz|channel '5180MHz': primary frequency in MHz, digits only
5180 --rounds 0|rounds '0': a whole number, 1 or more
EOF2
    for args in "" "--rounds 2" "5180 --interval"; do
        # shellcheck disable=SC2086
        run "$RADIO" survey $args
        [ "$status" -eq 2 ]
    done
    [ ! -e "$STUB_LOG" ]
    rm "$(readlink -f "$SYS/class/ieee80211/phy2/device")/driver"
    run "$RADIO" survey 5180
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: no survey radio: no iwlwifi card on the PCIe HAT" ]
}

@test "a dry run prints the four steps and changes nothing" {
    run "$RADIO" -n survey 2412 5180
    [ "$status" -eq 0 ]
    [ "$output" = "+ iw phy phy2 interface add survey type __ap
+ rfkill unblock 2
+ ip link set survey up
+ iw dev survey scan freq 2412 5180 ap-force passive" ]
    [ ! -e "$STUB_LOG" ]
    [ -e "$SYS/class/net/wlan0" ]
}

@test "TERM in the pause ends the survey at once and leaves the card blocked" {
    # A 30 s pause: an end well within half of it was not the pause running out, even on a loaded
    # machine.
    "$RADIO" survey 5180 --interval 30000 >"$T/out" 3>&- &
    SURVEY_BG=$!
    local i
    for ((i = 0; i < 50; i++)); do grep -q '^survey freq=' "$T/out" && break; sleep 0.1; done
    [ -e "$SYS/class/net/survey" ]
    [ "$(cat "$SYS/class/ieee80211/phy2/rfkill2/soft")" = 0 ]
    run "$RADIO" status
    grep -q "survey=running" <<<"$output"
    grep -qx "check name=only-monitor ok=1" <<<"$output"
    local sent=$EPOCHREALTIME rc=0
    kill -TERM "$SURVEY_BG"
    wait "$SURVEY_BG" || rc=$?
    [ "$rc" -eq 0 ]
    awk -v a="$sent" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 15) }'
    [[ $(tail -n 1 "$T/out") =~ ^survey\ state=end\ scans=1\ failed=0\ $scan_re ]]
    left_idle
}

@test "up ends a running survey; a failed scan is reported and the survey goes on" {
    put "$FAKE/iw/scan.fail" "command failed: Device or resource busy (-16)"
    "$RADIO" survey 5180 --interval 200 >"$T/out" 3>&- &
    SURVEY_BG=$!
    local i
    for ((i = 0; i < 50; i++)); do [[ $(grep -c '^scan ' "$T/out") -ge 2 ]] && break; sleep 0.1; done
    [[ $(sed -n 2p "$T/out") =~ ^scan\ ok=0\ scan=1\ error=command_failed:_Device_or_resource_busy_\(-16\)\ $scan_re ]]
    run "$RADIO" up
    local rc=0
    wait "$SURVEY_BG" || rc=$?
    [ "$rc" -eq 1 ]
    [[ $(tail -n 1 "$T/out") =~ ^survey\ state=end\ scans=[0-9]+\ failed=[0-9]+\ $scan_re ]]
    left_idle
}

@test "a take-over ends the survey with status 3; a closed channel ends it quietly" {
    start_claim a claim s1 mac1
    next_line a
    "$RADIO" -s s1 survey 5180 --interval 200 >"$T/out" 2>"$T/err" 3>&- &
    SURVEY_BG=$!
    local i
    for ((i = 0; i < 50; i++)); do grep -q '^survey freq=' "$T/out" && break; sleep 0.1; done
    start_claim b claim --take-over s2 mac2
    next_line b
    local rc=0
    wait "$SURVEY_BG" || rc=$?
    [ "$rc" -eq 3 ]
    [[ $(cat "$T/err") =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s2\ from\ mac2\ since\ [0-9:]{8}:\ survey\ ended$ ]]
    left_idle
    stop_claims
    # The reader goes away: the next write fails and the exit steps run.
    mkfifo "$T/pipe"
    "$RADIO" survey 5180 --interval 200 >"$T/pipe" 3>&- &
    SURVEY_BG=$!
    head -n 2 "$T/pipe" >/dev/null
    for ((i = 0; i < 50; i++)); do kill -0 "$SURVEY_BG" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$SURVEY_BG" 2>/dev/null || false
    left_idle
}
