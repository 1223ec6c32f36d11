#!/usr/bin/env bats
# install <dir>: checks of the sources, the interface guard, make's output and the install line.

load helpers
load claim-helpers

teardown_fixtures() {
    stop_claims
    stop_fakes
}

# sources <dir> <INTERFACE line> <install recipe>: sources with a Makefile of their own.
sources() {
    local dir=$1
    mkdir -p "$dir/scripts" "$dir/veltrane-cap"
    # Only the first line that is exactly INTERFACE= and digits counts.
    printf '#!/bin/bash\n# INTERFACE=99\n%s\n%s\n' "$2" "${2:+INTERFACE=1}" >"$dir/scripts/veltrane-radio"
    printf '#!/bin/sh\n' >"$dir/veltrane-cap/veltrane-cap"
    chmod +x "$dir/veltrane-cap/veltrane-cap"
    printf 'v1.2 local build\n' >"$dir/VERSION"
    printf 'install:\n\t@%s\n' "$3" >"$dir/Makefile"
}

setup_install() {
    [ "$(id -u)" -eq 0 ] || skip "install needs root"
    S=$T/src
    sources "$S" INTERFACE=7 'echo building; echo changed file=/x; echo reboot needed=no; echo reboot needed=yes; touch $(CURDIR)/made'
}

@test "install runs the sources' install rule and prints what the sensor now runs" {
    setup_install
    cd "$T"
    run --separate-stderr "$RADIO" install src
    [ "$status" -eq 0 ]
    [ "$output" = "install version=v1.2_local_build interface=7 reboot=yes" ]
    [ "$stderr" = $'building\nchanged file=/x\nreboot needed=no\nreboot needed=yes' ]
    [ -e "$S/made" ]
    [ -z "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'veltrane-install.*' -newer "$S/Makefile" 2>/dev/null)" ]

    run "$RADIO" -n install src
    [ "$status" -eq 0 ]
    [ "$output" = "+ make -s -C $S install" ]

    # No reboot line at all, a newer interface, and no VERSION file.
    sources "$S" INTERFACE=8 'true'
    rm "$S/VERSION"
    run --separate-stderr "$RADIO" install "$S"
    [ "$status" -eq 0 ]
    [ "$output" = "install version=none interface=8 reboot=no" ]
}

@test "install refuses what it cannot install before anything runs" {
    setup_install
    local case dir expected
    mkdir -p "$T/empty"
    sources "$T/old" INTERFACE=6 'touch $(CURDIR)/made'
    sources "$T/none" '' 'touch $(CURDIR)/made'
    sources "$T/unbuilt" INTERFACE=7 'touch $(CURDIR)/made'
    rm "$T/unbuilt/veltrane-cap/veltrane-cap"
    while IFS='|' read -r dir expected; do
        run --separate-stderr "$RADIO" install "$dir"
        [ "$status" -eq 1 ] || { echo "$dir: $status"; false; }
        [ "$stderr" = "veltrane-radio: $expected" ] || { echo "$dir: $stderr"; false; }
        [ -z "$output" ]
        [ ! -e "$dir/made" ]
    done <<EOF2
$T/missing|install: no directory $T/missing
$T/empty|install: no sensor sources in $T/empty
$T/unbuilt|install: veltrane-cap is not built: make -C $T/unbuilt/veltrane-cap
$T/old|install: the sources in $T/old offer interface 6, the sensor 7: refused, it would set the sensor back
$T/none|install: the sources in $T/none offer interface 0, the sensor 7: refused, it would set the sensor back
EOF2
    run "$RADIO" install
    [ "$status" -eq 2 ]
}

@test "a failed make passes its output on and names the version the sensor keeps" {
    setup_install
    sources "$S" INTERFACE=7 'echo cc: error: no pcap.h; exit 1'
    run --separate-stderr "$RADIO" install "$S"
    [ "$status" -eq 1 ]
    [ -z "$output" ]
    [ "$stderr" = $'cc: error: no pcap.h\nmake: *** [Makefile:2: install] Error 1\nveltrane-radio: install of v1.2_local_build from '"$S"' failed; the sensor keeps the version status names' ]
}

@test "the install line is printed after the reader has gone, and the rest of the line still runs" {
    setup_install
    mkfifo "$T/channel"
    bash -c '"$1" install "$2" && touch "$3"' install "$RADIO" "$S" "$T/after" >"$T/channel" 2>&1 &
    local pid=$! fd rc=0
    exec {fd}<"$T/channel"
    exec {fd}<&-
    wait "$pid" || rc=$?
    [ "$rc" -eq 0 ]
    [ -e "$S/made" ]
    [ -e "$T/after" ]
}

@test "install is refused while another session holds the sensor" {
    setup_install
    start_claim a claim s1 mac1
    next_line a
    run --separate-stderr "$RADIO" install "$S"
    [ "$status" -eq 3 ]
    [[ $stderr == "veltrane-radio: the sensor is held by session s1 from mac1 since "*": install refused" ]]
    [ ! -e "$S/made" ]
    run "$RADIO" -s s1 install "$S"
    [ "$status" -eq 0 ]
    [ -e "$S/made" ]
}

@test "an install whose session let go while it waited for the lock is refused" {
    setup_install
    start_claim a claim s1 mac1
    next_line a
    touch "$VELTRANE_LOCK"
    # A command that hangs under the lock; one process, so that its kill frees the lock.
    bash -c 'exec 8<"$1" && flock 8 && exec sleep 20' _ "$VELTRANE_LOCK" 3>&- &
    local hung=$!
    sleep 0.3
    "$RADIO" -s s1 install "$S" >"$T/install.out" 2>"$T/install.err" 3>&- &
    local install=$!
    sleep 0.5
    # The Mac cancelled: its claim ends while the install still waits.
    run "$RADIO" release s1
    [ "$output" = "release session=s1 held=1" ]
    claim_exit a
    kill "$hung"
    wait "$hung" || true
    local rc=0
    wait "$install" || rc=$?
    [ "$rc" -eq 1 ]
    [ "$(cat "$T/install.err")" = "veltrane-radio: install: session s1 no longer holds the sensor: refused" ]
    [ ! -e "$S/made" ]
    # Without a session, as by hand, an install on a free sensor runs.
    run "$RADIO" install "$S"
    [ "$status" -eq 0 ]
    [ -e "$S/made" ]
}

@test "a claim made while an install runs waits for its end, says so, and names it when it gives up" {
    fake_radio install "$T/src"
    echo "pid=$FAKE_PID" >"$VELTRANE_RUN/veltrane-install"
    touch "$VELTRANE_LOCK"
    # The install holds the lock for as long as its make runs.
    flock "$VELTRANE_LOCK" sleep 3 3>&- &
    local holder=$!
    sleep 0.3
    VELTRANE_INSTALL_WAIT=1 run --separate-stderr "$RADIO" claim s1 mac1
    [ "$status" -eq 1 ]
    [ -z "$output" ]
    [ "$stderr" = "veltrane-radio: an install runs (pid $FAKE_PID): waiting up to 1 s for it to end
veltrane-radio: an install is still running (pid $FAKE_PID) after 1 s: try again once it has ended" ]
    # Given long enough, the claim follows the install's end.
    start_claim a claim s1 mac1
    next_line a
    [[ $line == "claim held=1 session=s1 host=mac1 "* ]]
    grep -qx "veltrane-radio: an install runs (pid $FAKE_PID): waiting up to 20 s for it to end" "$T/a.err"
    wait "$holder"
}

@test "an install names itself while it runs and leaves no mark after" {
    setup_install
    printf 'install:\n\t@cat %s/veltrane-install > %s/seen\n' "$VELTRANE_RUN" "$T" >"$S/Makefile"
    run --separate-stderr "$RADIO" install "$S"
    [ "$status" -eq 0 ]
    [[ $(cat "$T/seen") =~ ^pid=[0-9]+$ ]]
    [ ! -e "$VELTRANE_RUN/veltrane-install" ]
}
