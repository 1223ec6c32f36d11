#!/usr/bin/env bats
# The recorder: starting it, its claim, its captures, its ends, and the listing, fetch and removal.

load helpers
load claim-helpers
load record-helpers

teardown_fixtures() {
    [[ ! -e $T/tun.pid ]] || signal_ours TERM "$(cat "$T/tun.pid")"
    stop_recording_fixtures
}

running_re='^record session=s1 state=running since=[0-9]+\.[0-9]{3}$'

# claim_s1: a claim of session s1 from mac1, its claim line read.
claim_s1() {
    start_claim a claim s1 mac1
    next_line a
    CLAIM_LINE=$line
}

@test "filters: the application's texts pass, shell signs that quote, expand or end do not" {
    local filter
    for filter in "wlan addr1 00:0a:f5:11:22:a1 or wlan addr2 00:0a:f5:11:22:a1" \
        "(wlan type mgt subtype beacon) and not (wlan[0] & 0xfc = 0x80)" \
        "ether proto 0x888e || wlan[24:2] != 0 && len <= 400" "wlan type ctl subtype ack or radio[2] > 1" \
        "$(printf 'wlan%.0s or ' {1..400})wlan"; do
        run radio_fn filter_ok "$filter"
        [ "$status" -eq 0 ] || { echo "refused: $filter" >&2; false; }
    done
    for filter in "" "wlan host 'x'" 'wlan "x"' 'wlan $HOME' 'wlan; reboot' 'wlan `id`' \
        "$(printf 'wlan\nreboot')" "$(printf 'a\tb')" 'wlan\ x' 'ether host ~' "$(printf 'x%.0s' {1..4001})"; do
        run radio_fn filter_ok "$filter"
        [ "$status" -eq 1 ] || { echo "accepted: $filter" >&2; false; }
    done
}

@test "a session may not be . or .. or begin with .: refused as an argument, and left out of the listing" {
    local session args
    for session in . .. .s1; do
        for args in "record start $session capA wlan" "record fetch $session record.log" "record list $session" \
            "claim $session mac1" "-s $session up"; do
            # shellcheck disable=SC2086
            run "$RADIO" $args
            [ "$status" -eq 1 ] || { echo "$args: status $status" >&2; false; }
            [ "$output" = "veltrane-radio: session '$session': not beginning with ." ] || { echo "$args: $output" >&2; false; }
        done
    done
    [ ! -e "$T/record" ]
    mkdir -p "$T/record/.s1" "$T/record/s2" "$T/record/s3"
    # Only a recorder that started and left no end was cut off; an empty folder recorded nothing.
    echo "recorder state=start session=s3 roles=capA pid=1 ts=1.000" >"$T/record/s3/record.log"
    run "$RADIO" record list
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "record session=s2 state=none" ]
    [ "${lines[1]}" = "record session=s3 state=ended reason=cut ended=none" ]
    [[ ${lines[2]} =~ ^space\  ]]
}

@test "record start is refused without the session's claim, with a bad filter or a full card" {
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: record start: session s1 holds no claim" ]
    claim_s1
    run --separate-stderr "$RADIO" record start s2 capA "wlan type mgt"
    [ "$status" -eq 3 ]
    [[ $stderr =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s1\ from\ mac1\ since\ [0-9:]{8}:\ record\ start\ refused$ ]]
    while IFS='|' read -r want args; do
        eval "run \"\$RADIO\" record start s1 $args"
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: $want" ] || { echo "$args: $output" >&2; false; }
    done <<'EOF2'
record start: the filter of capA holds a character a capture filter does not use|capA 'wlan $x'
record start: the filter of capB holds a character a capture filter does not use|capA 'wlan' capB 'a;b'
record start: capA named twice|capA wlan capA wlan
record start: the filter of capB has 4212 characters, at most 4000|capB "$(printf 'wlan or %.0s' {1..526})wlan"
role 'capC': capA or capB|capC wlan
EOF2
    echo 1048576 >"$FAKE/free_kb"
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: record start: 1024 MiB free on the card, the recorder leaves 1024 MiB" ]
    rm -rf "$SYS/class/net/capB"
    rm "$FAKE/free_kb"
    run "$RADIO" record start s1 capB "wlan type mgt"
    [ "$output" = "veltrane-radio: record start: capB has no interface; sudo veltrane-radio up" ]
    run "$RADIO" record start s1
    [ "$status" -eq 2 ]
    [ ! -e "$FAKE/unit.pids" ]
}

@test "the recorder takes the claim over and hands each filter to its capture unchanged" {
    claim_s1
    local since
    since=$(claim_record)
    since=${since#*since=}
    since=${since%% *}
    # A shell would glob wlan[0] into this file's name and end the command at the "&".
    cd "$T"
    touch wlan0
    run "$RADIO" record start s1 capA "wlan[0] & 0xfc = 0x80" capB "wlan type mgt or wlan addr1 00:0a:f5:11:22:b2"
    [ "$status" -eq 0 ]
    [[ $output =~ $running_re ]]
    [ "$(cat "$FAKE/cap-capA.filter")" = "wlan[0] & 0xfc = 0x80" ]
    [ "$(cat "$FAKE/cap-capB.filter")" = "wlan type mgt or wlan addr1 00:0a:f5:11:22:b2" ]
    grep -qx "systemd-run --quiet --collect --unit=veltrane-record-s1 $(readlink -f "$RADIO") record run s1" "$STUB_LOG"
    # The ssh channel's claim ends; the recorder holds the claim with the claim's host and since.
    claim_exit a
    [ "$claim_status" -eq 0 ]
    run --separate-stderr "$RADIO" holder
    [ "$status" -eq 3 ]
    [ "$output" = "claim held=1 session=s1 host=mac1 since=$since recorder=1" ]
    grep -q "^recorder state=start session=s1 roles=capA,capB pid=[0-9]* ts=" "$REC/record.log"
    [ "$(grep -c '^cap role=capA state=start ' "$REC/record.log")" -eq 1 ]

    # Started twice: the running line, nothing new.
    local first=$output
    run "$RADIO" record start s1 capA "wlan"
    [ "$status" -eq 0 ]
    [[ $output =~ $running_re ]]
    [ "$(grep -c '^systemd-run' "$STUB_LOG")" -eq 1 ]
    [ "$(cat "$REC/capA.filter")" = "wlan[0] & 0xfc = 0x80" ]
    [ -n "$first" ]

    # Arming is the ssh claim's business, not the recorder's.
    run "$RADIO" record arm s1 capA wlan
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: record arm: the recorder holds session s1's claim" ]
}

@test "a capture that exits is logged and started again within a second" {
    claim_s1
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    local part
    part=$(cd "$REC" && echo capA-*.pcap.part)
    touch "$FAKE/cap-capA.exit"
    local cued=$EPOCHREALTIME
    wait_file "$REC/record.log" '^cap role=capA state=exit rc=3 '
    wait_lines "$REC/record.log" '^cap role=capA state=start ' 2 30
    [ "$(grep -c '^cap role=capA state=start ' "$REC/record.log")" -eq 2 ]
    local exited restarted
    exited=$(awk '/^cap role=capA state=exit/ { t = $NF } END { sub(/ts=/, "", t); print t }' "$REC/record.log")
    restarted=$(awk '/^cap role=capA state=start/ { t = $NF } END { sub(/ts=/, "", t); print t }' "$REC/record.log")
    # The recorder looks once a second; a start it sees is made at once, not a second later.
    awk -v a="$exited" -v b="$restarted" 'BEGIN { exit !(b >= a && b - a < 1) }'
    awk -v a="$cued" -v b="$restarted" 'BEGIN { exit !(b - a <= 3) }'
    # The file the capture left open is kept as finished.
    [ -f "$REC/${part%.part}" ]
}

@test "the recorder ends on stop, release, the session's new claim and another session's take-over" {
    local how reason
    for how in stop release claimed taken; do
        reason=$how
        [[ $how != release ]] || reason=stop
        claim_s1
        run "$RADIO" record start s1 capA "wlan type mgt"
        [ "$status" -eq 0 ]
        claim_exit a
        case $how in
            stop)
                run "$RADIO" record stop s1
                [ "$status" -eq 0 ]
                [[ $output =~ ^record\ session=s1\ state=ended\ reason=stop\ ended=[0-9]+\.[0-9]{3}$ ]]
                ;;
            release)
                run "$RADIO" release s1
                [ "$output" = "release session=s1 held=1" ]
                ;;
            claimed)
                start_claim b claim s1 mac1
                next_line b
                [[ $line == "claim held=1 session=s1 host=mac1 "* ]]
                ;;
            taken)
                start_claim b claim --take-over s2 mac2
                next_line b
                [[ $line == "claim held=1 session=s2 host=mac2 "* ]]
                ;;
        esac
        wait_file "$REC/record.log" "^recorder state=end reason=$reason "
        grep -q '^cap role=capA state=end rc=0 ' "$REC/record.log"
        run "$RADIO" record list s1
        [[ ${lines[0]} == "record session=s1 state=ended reason=$reason ended="* ]]
        [ ! -e "$REC"/capA-*.pcap.part ]
        stop_claims
        claim_exit b 2>/dev/null || true
        rm -rf "$REC" "$T/a.out" "$T/b.out"
        unset 'CLAIM_PID[b]'
    done
}

@test "an armed claim whose channel drops starts the recorder, which ends at its time limit" {
    export VELTRANE_RECORD_DROP_LIMIT=2
    run "$RADIO" record arm s1 capA wlan
    [ "$output" = "veltrane-radio: record arm: session s1 holds no claim" ]
    claim_s1
    run "$RADIO" record arm s1 capB "wlan type data" capA "wlan type mgt"
    [ "$status" -eq 0 ]
    [ "$output" = "arm session=s1 roles=capA,capB" ]
    run "$RADIO" record arm s1
    [ "$output" = "arm session=s1 roles=none" ]
    [ ! -e "$VELTRANE_RUN/veltrane-arm.${CLAIM_PID[a]}" ]
    run "$RADIO" record arm s1 capA "wlan type mgt"
    [ "$output" = "arm session=s1 roles=capA" ]
    close_channel a
    claim_exit a
    wait_file "$REC/record.log" '^recorder state=start session=s1 roles=capA pid=[0-9]* cause=dropped-channel ts='
    run --separate-stderr "$RADIO" holder
    [[ $output == "claim held=1 session=s1 host=mac1 "*" recorder=1" ]]
    [[ $(cat "$FAKE/cap-capA.filter") == "wlan type mgt" ]]
    [ ! -e "$VELTRANE_RUN/veltrane-arm.${CLAIM_PID[a]}" ]
    wait_file "$REC/record.log" '^recorder state=end reason=timeout '
    wait_claim_gone
    run "$RADIO" record list s1
    [[ ${lines[0]} =~ ^record\ session=s1\ state=ended\ reason=timeout\ ended=[0-9.]+\ cause=dropped-channel$ ]]
    run "$RADIO" holder
    [ "$output" = "claim held=0" ]
}

@test "an armed claim whose carrier is gone two seconds hands over with dropped-carrier" {
    claim_s1
    run "$RADIO" record arm s1 capB "wlan type mgt"
    [ "$status" -eq 0 ]
    put "$SYS/class/net/eth0/carrier" 0
    wait_file "$VELTRANE_RUN/veltrane-claim" 'recorder=1' 60
    wait_file "$REC/record.log" '^recorder state=start session=s1 roles=capB pid=[0-9]* cause=dropped-carrier '
    claim_exit a
    [ "$claim_status" -eq 0 ]
    run "$RADIO" record list s1
    [[ ${lines[0]} =~ ^record\ session=s1\ state=running\ since=[0-9.]+\ cause=dropped-carrier$ ]]
}

@test "the listing, fetch and removal keep away from what the recorder still writes" {
    claim_s1
    run "$RADIO" record start s1 capA "wlan type mgt"
    [ "$status" -eq 0 ]
    # A finished file of an earlier capture.
    printf 'finished\n' >"$REC/capA-1766771000000.pcap"
    local part
    part=$(cd "$REC" && echo capA-*.pcap.part)
    run "$RADIO" record list s1
    [[ ${lines[0]} =~ $running_re ]]
    [ "${lines[1]}" = "file session=s1 role=capA name=capA-1766771000000.pcap size=9 sha256=$(sha256sum <"$REC/capA-1766771000000.pcap" | cut -d' ' -f1)" ]
    [[ ${lines[2]} =~ ^part\ session=s1\ role=capA\ name=$part\ size=[0-9]+$ ]]
    grep -qx "log session=s1 name=capA.log size=[0-9]*" <<<"$output"
    grep -qx "log session=s1 name=record.log size=[0-9]*" <<<"$output"
    run "$RADIO" record fetch s1 "$part"
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: record fetch: $part is still being written" ]
    run "$RADIO" record remove s1
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: record remove: the recorder of session s1 runs; record stop first" ]
    run "$RADIO" record remove s1 "$part"
    [ "$output" = "veltrane-radio: record remove: $part is still being written" ]
    local name
    for name in ../etc/version capA-1.pcap.gz record.end capA.filter "capA-$(printf '1%.0s' {1..17}).pcap"; do
        run "$RADIO" record fetch s1 "$name"
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: record fetch: '$name' is no file of a recording" ]
    done
    run "$RADIO" record fetch s1 capB.log
    [ "$output" = "veltrane-radio: record fetch: no capB.log in the recording of session s1" ]

    # The recorder killed like a power cut: the part is listed with its hash and can be fetched.
    local pid
    pid=$(claim_record)
    pid=${pid#*pid=}
    pid=${pid%% *}
    kill -KILL "$pid"
    pkill -KILL -P "$pid" 2>/dev/null || true
    # The captures it started, those that still run: one that ended before may have left its id to another process.
    while read -r pid; do signal_ours KILL "$pid"; done < <(sed -n 's/^cap .* pid=\([0-9]*\) .*/\1/p' "$REC/record.log")
    sleep 0.2
    run "$RADIO" record list s1
    [ "${lines[0]}" = "record session=s1 state=ended reason=cut ended=none" ]
    local listed
    listed=$(sed -n "s/^part session=s1 role=capA name=$part size=[0-9]* sha256=\([0-9a-f]\{64\}\)$/\1/p" <<<"$output")
    [ -n "$listed" ]
    "$RADIO" record fetch s1 "$part" >"$T/fetched"
    [ "$(sha256sum <"$T/fetched" | cut -d' ' -f1)" = "$listed" ]
    cmp "$T/fetched" "$REC/$part"
    run "$RADIO" record remove s1 "$part" capA-1766771000000.pcap
    [ "$output" = "remove session=s1 name=$part
remove session=s1 name=capA-1766771000000.pcap" ]
    [ ! -e "$REC/$part" ]
    run "$RADIO" record list
    [ "${lines[0]}" = "record session=s1 state=ended reason=cut ended=none" ]
    [[ ${lines[1]} =~ ^space\ free_kb=[0-9]+\ leave_kb=1048576$ ]]
    run "$RADIO" record remove s1
    [ "$output" = "remove session=s1 all=1" ]
    [ ! -e "$REC" ]
    run "$RADIO" record list s1
    [ "$output" = "record session=s1 state=none" ]
}

# Frames in a classic pcap file: the records after the 24-byte header, each with its 16-byte
# header and its captured length.
pcap_frames() {
    python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
at, n = 24, 0
while at + 16 <= len(data):
    at += 16 + struct.unpack_from("<I", data, at + 8)[0]
    n += 1
print(n)' "$1"
}

@test "with the real capture program every listed file fetches whole and holds the frames written" {
    [[ -x ${VELTRANE_CAP_BIN-} ]] || skip "no built veltrane-cap (VELTRANE_CAP_BIN)"
    [[ $EUID == 0 && -w /dev/net/tun ]] || skip "needs root and /dev/net/tun"
    command -v python3 >/dev/null && command -v unshare >/dev/null || skip "needs python3 and unshare"
    ln -sf "$VELTRANE_CAP_BIN" "$STUBS/veltrane-cap"
    start_claim a claim s1 mac1
    next_line a
    # The interface, the recorder and its capture in a network namespace of their own.
    run unshare -n bash -c '
        python3 "$1" capA 20 30 "$2" </dev/null >/dev/null 2>&1 3>&- &
        echo $! >"$2.pid"
        for ((i = 0; i < 50; i++)); do [[ -e $2.up ]] && break; sleep 0.1; done
        # The beacons go out only once the capture has its file open.
        "$3" record start s1 capA "wlan type mgt" && : >"$2.go"' _ "$BATS_TEST_DIRNAME/tun-radiotap.py" "$T/tun" "$RADIO"
    [ "$status" -eq 0 ]
    [[ $output =~ $running_re ]]
    local i=0
    while [[ ! -e $T/tun.done ]] && ((i++ < 300)); do sleep 0.1; done
    # The capture writes what it read by its next flush.
    sleep 0.5
    run "$RADIO" record stop s1
    kill "$(cat "$T/tun.pid")"
    [[ $output == "record session=s1 state=ended reason=stop "* ]]
    run "$RADIO" record list s1
    local line name size sha frames=0 files=0
    while IFS= read -r line; do
        [[ $line =~ ^file\ session=s1\ role=capA\ name=(capA-[0-9]+\.pcap)\ size=([0-9]+)\ sha256=([0-9a-f]{64})$ ]] || continue
        name=${BASH_REMATCH[1]} size=${BASH_REMATCH[2]} sha=${BASH_REMATCH[3]}
        "$RADIO" record fetch s1 "$name" >"$T/$name"
        [ "$(stat -c %s "$T/$name")" -eq "$size" ]
        [ "$(sha256sum <"$T/$name" | cut -d' ' -f1)" = "$sha" ]
        frames=$((frames + $(pcap_frames "$T/$name")))
        files=$((files + 1))
    done <<<"$output"
    ((files >= 1))
    [ "$frames" -eq 20 ]
    ! grep -q '^part ' <<<"$output" || false
}
