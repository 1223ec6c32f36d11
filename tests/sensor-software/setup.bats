#!/usr/bin/env bats
# up, tune, usb-reset, poweroff and reboot on the fake sensor.

load helpers
load claim-helpers

teardown_fixtures() {
    stop_claims
    stop_fakes
}

# The iwlwifi card's managed interface, as its driver makes it at boot.
boot_interfaces() {
    iface wlan0 phy2 1 "$SURVEY_MAC"
    rm -rf "$SYS/class/net/capA" "$SYS/class/net/capB"
    iface wlx000af51122a1 phy0 1 "$CAPA_MAC"
}

@test "a dry-run up prints every deletion, monitor interface and link, and changes nothing" {
    boot_interfaces
    local before
    before=$(cd "$SYS" && find . | sort)
    run "$RADIO" -n up
    [ "$status" -eq 0 ]
    diff -u - <(printf '%s\n' "$output") <<'EOF2'
+ iw dev wlx000af51122a1 del
+ iw dev wlan0 del
+ iw phy phy0 interface add capA type monitor flags control otherbss
+ ip link set capA up
+ iw phy phy1 interface add capB type monitor flags control otherbss
+ ip link set capB up
EOF2
    [ "$(cd "$SYS" && find . | sort)" = "$before" ]
    [ ! -e "$STUB_LOG" ]
}

@test "up replaces the driver's interfaces with monitors and ends with the status report" {
    boot_interfaces
    put "$SYS/class/ieee80211/phy1/rfkill1/soft" 1
    run "$RADIO" up
    [ "$status" -eq 0 ]
    [ ! -e "$SYS/class/net/wlan0" ] && [ ! -e "$SYS/class/net/wlx000af51122a1" ]
    [ "$(cat "$SYS/class/net/capA/type")" = 803 ] && [ "$(cat "$SYS/class/net/capB/type")" = 803 ]
    [ "$(cat "$SYS/class/ieee80211/phy1/rfkill1/soft")" = 0 ]
    grep -qx "rfkill unblock 1" "$STUB_LOG"
    [[ ${lines[0]} == "sensor version="* ]]
    grep -qx "check name=only-monitor ok=1" <<<"$output"
    grep -qx "check name=rfkill ok=1" <<<"$output"
    # The radios never transmit: no active monitor, no bad-FCS frames, no scan.
    ! grep -E 'active|fcsfail|scan' "$STUB_LOG" || false
    # One role leaves the other radio alone.
    : >"$STUB_LOG"
    run "$RADIO" up capB
    [ "$status" -eq 0 ]
    ! grep -q capA "$STUB_LOG" || false
    [ "$(grep -c '^radio ' <<<"$output")" -eq 1 ]
}

@test "up stops at a radio that is missing, hard-blocked or on the wrong driver" {
    sed -i "s/^capB=.*/capB=00:0a:f5:99:99:99/" "$VELTRANE_CONF"
    run "$RADIO" up
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: capB: no radio with MAC 00:0a:f5:99:99:99. Unplugged, or the warm-reboot bug: sudo veltrane-radio usb-reset" ]
    [ ! -e "$STUB_LOG" ]
    write_conf
    put "$SYS/class/ieee80211/phy0/rfkill0/hard" 1
    run "$RADIO" up capA
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: capA: phy0 is hard-blocked by rfkill" ]
    sed -i "s/^capB=.*/capB=$SURVEY_MAC/" "$VELTRANE_CONF"
    run "$RADIO" up capB
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: capB: phy2 uses driver iwlwifi, expected mt7925u" ]
}

@test "tune sets the channel and verifies it by reading it back" {
    run "$RADIO" tune capA 5180 80
    [ "$status" -eq 0 ]
    [[ $output =~ ^tune\ role=capA\ freq=5180\ width=80\ center1=5210\ verified=yes\ ts=[0-9]+\.[0-9]{3}$ ]]
    grep -qx "iw dev capA set freq 5180 80 5210" "$STUB_LOG"
    # At 20 MHz iw takes no center1.
    run "$RADIO" tune capB 2412 20
    [ "$status" -eq 0 ]
    grep -qx "iw dev capB set freq 2412 20" "$STUB_LOG"
    put "$FAKE/iw/capA.readback" "	channel 40 (5200 MHz), width: 20 MHz, center1: 5200 MHz"
    run "$RADIO" tune capA 5180 80 5210
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: capA: asked 5180/80/5210 MHz, iw reports 5200/20/5200 MHz" ]
    # No channel in the read-back: not verified, not failed.
    put "$FAKE/iw/capA.readback" "Interface capA"
    run "$RADIO" tune capA 5500 40
    [ "$status" -eq 0 ]
    [[ $output == "tune role=capA freq=5500 width=40 center1=5510 verified=unknown ts="* ]]
    put "$FAKE/iw/capA.refuse" "command failed: Invalid argument (-22)"
    run "$RADIO" tune capA 5180 20
    [ "$status" -eq 234 ]
    [ "$output" = "veltrane-radio: capA: command failed: Invalid argument (-22)" ]
}

@test "tune refuses a bad argument before it changes anything" {
    while IFS='|' read -r args want; do
        # shellcheck disable=SC2086
        run "$RADIO" tune $args
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: $want" ] || { echo "$args: $output" >&2; false; }
    done <<'EOF2'
capC 5180 20|role 'capC': capA or capB
capA 5180MHz 20|frequency '5180MHz': MHz, digits only
capA 5180 -20|width '-20': MHz, digits only
capA 5180 80 52x0|center1 '52x0': MHz, digits only
capA 5180 80 5190|center1 5190 MHz does not match the 80 MHz channel of 5180 MHz (5210 MHz)
EOF2
    [ ! -e "$STUB_LOG" ]
    run "$RADIO" tune capA 5180
    [ "$status" -eq 2 ]
}

@test "tune runs for the holding session only" {
    start_claim a claim s1 mac1
    next_line a
    local session
    for session in "" "-s s2"; do
        # shellcheck disable=SC2086
        run --separate-stderr "$RADIO" $session tune capA 5180 80
        [ "$status" -eq 3 ]
        [[ $stderr =~ ^veltrane-radio:\ the\ sensor\ is\ held\ by\ session\ s1\ from\ mac1\ since\ [0-9:]{8}:\ tune\ refused$ ]]
    done
    ! grep -q "set freq" "$STUB_LOG" || false
    run "$RADIO" -s s1 tune capA 5180 80
    [ "$status" -eq 0 ]
    [[ $output == "tune role=capA freq=5180 width=80 center1=5210 verified=yes "* ]]
}

@test "usb-reset power-cycles the hubs, waits for the sticks and runs up" {
    export VELTRANE_SLEEP="$T/sleep"
    printf '#!/bin/bash\nexec sleep 0.01\n' >"$VELTRANE_SLEEP"
    chmod +x "$VELTRANE_SLEEP"
    run --separate-stderr "$RADIO" usb-reset
    [ "$status" -eq 0 ]
    [[ ${lines[0]} =~ ^usb-reset\ hubs=2,4\ seconds=[0-9]+$ ]]
    [[ ${lines[1]} == "sensor version="* ]]
    diff -u - <(grep '^uhubctl' "$STUB_LOG") <<'EOF2'
uhubctl -l 2 -a off
uhubctl -l 4 -a off
uhubctl -l 2 -a on
uhubctl -l 4 -a on
EOF2
    [ "$(cat "$SYS/class/net/capA/type")" = 803 ] && [ -e "$SYS/class/ieee80211/phy1/macaddress" ]

    # Hubs that do not feed the sticks: switched on again, and the command fails.
    : >"$STUB_LOG"
    echo 'usb_hubs="1-1 3"' >>"$VELTRANE_CONF"
    run --separate-stderr "$RADIO" usb-reset
    [ "$status" -eq 1 ]
    [ "${stderr_lines[-1]}" = "veltrane-radio: radios still present after power-off: the ports were not switched (usb_hubs in $VELTRANE_CONF)" ]
    [ "$(grep -c -- '-a on$' "$STUB_LOG")" -eq 2 ]
    ! grep -q '^iw' "$STUB_LOG" || false

    write_conf
    echo 'usb_hubs="2 $(reboot)"' >>"$VELTRANE_CONF"
    run "$RADIO" usb-reset
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: usb_hubs: '\$(reboot)' is not a hub location" ]
    no_tool uhubctl
    write_conf
    run "$RADIO" usb-reset
    [ "$output" = "veltrane-radio: uhubctl is not installed" ]
}

@test "poweroff and reboot schedule a two-second timer and answer at once" {
    local what
    for what in reboot poweroff; do
        run "$RADIO" "$what"
        [ "$status" -eq 0 ]
        [[ $output =~ ^$what\ in=2\ ts=[0-9]+\.[0-9]{3}$ ]]
        grep -qx "systemd-run --quiet --on-active=2 --timer-property=AccuracySec=100ms systemctl $what" "$STUB_LOG"
    done
    start_claim a claim s1 mac1
    next_line a
    run "$RADIO" -s s2 reboot
    [ "$status" -eq 3 ]
    [ "$(grep -c '^systemd-run' "$STUB_LOG")" -eq 2 ]
}
