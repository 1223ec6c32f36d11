#!/usr/bin/env bats
# What every subcommand shares: options, exit statuses, the configuration, words, processes, lock.

load helpers

teardown_fixtures() { stop_fakes; }

@test "usage errors exit 2 with the usage text, listing the subcommands" {
    local args
    for args in "" "-x status" "frobnicate" "-s" "holder extra" "status capA capB" "release" "claim onlysession"; do
        # shellcheck disable=SC2086
        run "$RADIO" $args
        echo "args: $args" >&2
        [ "$status" -eq 2 ]
        [[ ${lines[0]} == "usage: veltrane-radio [-n] [-s <session>] <subcommand> [<arguments>]" ]]
    done
    [ "$(grep -c '^  [a-z]' <<<"$output")" -eq 18 ]
    ! grep -q 'record run' <<<"$output"
}

@test "a session with a blank or a quote is refused before anything runs" {
    local bad
    for bad in "a b" "it's" '"x"' "" "$(printf 'x%.0s' {1..65})" 'a;reboot'; do
        run "$RADIO" -s "$bad" status
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: session '$bad': letters, digits and . _ : - only" ]
    done
    run "$RADIO" claim "ok-session" "mac book"
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: host 'mac book': letters, digits and . _ : - only" ]
    [ ! -e "$STUB_LOG" ]
    run "$RADIO" -s "20261226-182400-0a1f" -s "Mac.lan:x_1" holder
    [ "$status" -eq 0 ]
}

@test "a claim as another user than root says how to run it" {
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is not installed"
    ((EUID == 0)) || skip "needs root to drop to another user"
    run setpriv --reuid=65534 --regid=65534 --clear-groups env PATH=/usr/bin:/bin "$RADIO" claim s1 mac
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: needs root: sudo veltrane-radio claim" ]
    run setpriv --reuid=65534 --regid=65534 --clear-groups env PATH=/usr/bin:/bin "$RADIO" release s1
    [ "$output" = "veltrane-radio: needs root: sudo veltrane-radio release" ]
}

@test "the system folders are appended to the search path, so that what comes first wins" {
    run env PATH="$STUBS:$SYSTEM_BIN" bash -c 'source "$1"; echo "$PATH"' _ "$RADIO"
    [ "$output" = "$STUBS:$SYSTEM_BIN:/usr/local/sbin:/usr/sbin:/sbin" ]
}

@test "a dry-run claim prints its step and nothing else" {
    run "$RADIO" -n claim s1 mac1
    [ "$status" -eq 0 ]
    [ "$output" = "+ claim session=s1 host=mac1" ]
    [ ! -e "$VELTRANE_RUN/veltrane-claim" ]
}

@test "conf_get reads the file line by line and never runs it" {
    cat >"$VELTRANE_CONF" <<'EOF2'
# comment = not a key
plain=value
  spaced   =   two words   # trailing comment
quoted="q v"
half="open
empty=
noequals
dup=first
dup=second
cmd=$(touch pwned)
k=a=b
EOF2
    local entry
    for entry in plain=value "spaced=two words" "quoted=q v" half=open empty= dup=first 'cmd=$(touch pwned)' k=a=b; do
        run radio_fn conf_get "${entry%%=*}"
        [ "$status" -eq 0 ]
        [ "$output" = "${entry#*=}" ]
    done
    for entry in comment noequals missing "#"; do
        run radio_fn conf_get "$entry"
        [ "$status" -eq 1 ]
    done
    [ ! -e pwned ] && [ ! -e "$T/pwned" ]
    rm "$VELTRANE_CONF"
    run radio_fn conf_get plain
    [ "$status" -eq 2 ]
    [ "$output" = "veltrane-radio: $VELTRANE_CONF is not readable" ]
}

@test "word and token make values without blanks" {
    local entry
    while IFS='|' read -r fn text want; do
        run radio_fn "$fn" "$(printf '%b' "$text")"
        [ "$output" = "$want" ] || { echo "$fn '$text': '$output'" >&2; false; }
    done <<'EOF2'
word|6.6.51+rpt-rpi-2712|6.6.51+rpt-rpi-2712
word|a  b\tc|a_b_c
word|first line\nsecond|first_line
word||none
token|a b\n c|a_b_c
token|x=1;rm -rf /|x1rm_-rf_
token|(1:2.3+4)|(1:2.3+4)
token|=;|unknown
EOF2
}

@test "runs_as checks the process's command line, not just that it lives" {
    fake_radio claim s1 mac
    HOLDER_PID=$FAKE_PID
    run radio_fn runs_as "$HOLDER_PID" '*veltrane-radio*claim*'
    [ "$status" -eq 0 ]
    local pattern
    for pattern in '*veltrane-radio* record run *' '*veltrane-radio* survey *' '*veltrane-radio* sweep capA *'; do
        run radio_fn runs_as "$HOLDER_PID" "$pattern"
        [ "$status" -eq 1 ]
    done
    local pid
    for pid in $$ 0 -1 "" "1 2" 0x10 999999999; do
        run radio_fn runs_as "$pid" '*veltrane-radio*claim*'
        [ "$status" -eq 1 ]
    done
    kill "$HOLDER_PID"
    wait "$HOLDER_PID" || true
    run radio_fn runs_as "$HOLDER_PID" '*veltrane-radio*claim*'
    [ "$status" -eq 1 ]
}

@test "wait_for tests at once, then every half second up to its time" {
    export VELTRANE_SLEEP="$T/sleep"
    printf '#!/bin/bash\necho "sleep $*" >>"%s/sleeps"\n' "$T" >"$T/sleep"
    chmod +x "$T/sleep"
    run radio_fn wait_for 2 false
    [ "$status" -eq 1 ]
    [ "$(grep -c '^sleep 0.5$' "$T/sleeps")" -eq 4 ]
    rm "$T/sleeps"
    run radio_fn wait_for 2 true
    [ "$status" -eq 0 ]
    [ ! -e "$T/sleeps" ]
}

@test "the channel read back from iw drops fractions and needs all three numbers" {
    put "$FAKE/iw/capB.info" "	channel 1 (2412.0 MHz), width: 20 MHz (no HT), center1: 2412.5 MHz"
    run radio_fn iface_channel capB
    [ "$output" = "2412 20 2412" ]
    put "$FAKE/iw/capB.info" "	channel 1 (2412 MHz), width: 20 MHz"
    run radio_fn iface_channel capB
    [ "$output" = "" ]
    run radio_fn iface_channel nosuch
    [ "$status" -eq 0 ]
    [ "$output" = "" ]
}

@test "two root commands take the lock in turn" {
    # The first holds the lock for a second; the second may only get it after that.
    bash -c 'source "$1"; lock_take; echo "first $EPOCHREALTIME"; sleep 1; echo "first-done $EPOCHREALTIME"; lock_release' _ "$RADIO" >"$T/first" 3>&- &
    local first=$!
    while [[ ! -s $T/first ]]; do sleep 0.05; done
    run bash -c 'source "$1"; lock_take && echo "second $EPOCHREALTIME"' _ "$RADIO"
    wait "$first"
    local done_at got_at
    done_at=$(awk '/^first-done/ {print $2}' "$T/first")
    got_at=$(awk '/^second/ {print $2}' <<<"$output")
    [ -n "$got_at" ]
    awk -v a="$done_at" -v b="$got_at" 'BEGIN { exit !(b >= a) }'
    # Taking it again while held is a no-op; a dry run takes nothing.
    run bash -c 'source "$1"; lock_take; lock_take; echo ok' _ "$RADIO"
    [ "$output" = ok ]
    run bash -c 'source "$1"; DRY=1; lock_take; echo "$LOCK_HELD"' _ "$RADIO"
    [ "$output" = 0 ]
}

@test "a link at the lock's path is refused and nothing outside changes" {
    mkdir -p "$T/outside"
    printf 'precious\n' >"$T/outside/file"
    ln -s "$T/outside/file" "$VELTRANE_LOCK"
    run radio_fn lock_take
    [ "$status" -eq 1 ]
    [[ $output == "veltrane-radio: $VELTRANE_LOCK is not a plain file"* ]]
    rm "$VELTRANE_LOCK"
    ln -s "$T/outside/new" "$VELTRANE_LOCK"
    run radio_fn lock_take
    [ "$status" -eq 1 ]
    [ "$(cat "$T/outside/file")" = precious ]
    [ "$(ls "$T/outside")" = file ]
    rm "$VELTRANE_LOCK"
    mkfifo "$VELTRANE_LOCK"
    run timeout 5 bash -c 'source "$1"; lock_take' _ "$RADIO"
    [ "$status" -eq 1 ]
}
