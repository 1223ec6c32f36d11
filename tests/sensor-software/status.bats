#!/usr/bin/env bats
# status on the fake sensor: the report's lines in order, and each check failing and passing.

load helpers

teardown_fixtures() { stop_fakes; }

@test "a healthy sensor reports every line in order with six passing checks" {
    run "$RADIO" status
    [ "$status" -eq 0 ]
    diff -u - <(printf '%s\n' "$output") <<EOF
sensor version=v0.5-10-gf8e7402 interface=7 kernel=6.6.51+rpt-rpi-2712 firmware=1:20230210-5+rpt3
claim held=0
radio role=capA mac=$CAPA_MAC present=1 phy=phy0 usb=1-1 speed=5000 controller=xhci-hcd.0 iface=capA type=monitor addr=$CAPA_MAC freq=5180 width=80 center1=5210
radio role=capB mac=$CAPB_MAC present=1 phy=phy1 usb=3-1 speed=480 controller=xhci-hcd.1 iface=capB type=monitor addr=$CAPB_MAC
survey-radio present=1 phy=phy2 driver=iwlwifi firmware=20230210-5 survey=idle
link iface=eth0 speed=1000 duplex=full
power undervoltage=0 throttled=0x0 ext5v=5.09 battery=0
check name=only-monitor ok=1
check name=nm-unmanaged ok=1
check name=rfkill ok=1
check name=regdomain ok=1 country=NL
check name=no-ntp ok=1 ntp=no
check name=separate-controllers ok=1 controllers=xhci-hcd.0,xhci-hcd.1
EOF
}

@test "status of one role reports that radio alone and skips the controller check" {
    run "$RADIO" status capB
    [ "$status" -eq 0 ]
    [ "$(grep -c '^radio ' <<<"$output")" -eq 1 ]
    grep -qx "radio role=capB .*" <<<"$output"
    grep -qx "check name=separate-controllers ok=1 skipped=one_role" <<<"$output"
    run "$RADIO" status capC
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: role 'capC': capA or capB" ]
}

# Each case: a name, the change to the healthy sensor, and a line the report must hold.
failing_cases=(
    "capB's address absent|sed -i 's/^capB=.*/capB=00:0a:f5:99:99:99/' \"\$VELTRANE_CONF\"|radio role=capB mac=00:0a:f5:99:99:99 present=0"
    "the placeholder address|sed -i 's/^capA.*/capA=00:00:00:00:00:00/' \"\$VELTRANE_CONF\"; put \"\$SYS/class/ieee80211/phy2/macaddress\" 00:00:00:00:00:00|radio role=capA mac=00:00:00:00:00:00 present=0"
    "capA without its interface|rm -r \"\$SYS/class/net/capA\"|radio role=capA mac=$CAPA_MAC present=1 phy=phy0 usb=1-1 speed=5000 controller=xhci-hcd.0 iface=none"
    "capA's interface on the other radio|ln -sfn \"\$SYS/class/ieee80211/phy1\" \"\$SYS/class/net/capA/phy80211\"|radio role=capA mac=$CAPA_MAC present=1 phy=phy0 usb=1-1 speed=5000 controller=xhci-hcd.0 iface=none"
    "a managed interface|put \"\$SYS/class/net/capB/type\" 1|check name=only-monitor ok=0 not_monitor=capB"
    "the survey interface without a survey|iface survey phy2 1 \"\$SURVEY_MAC\"|check name=only-monitor ok=0 not_monitor=survey"
    "NetworkManager managing capA|put \"\$FAKE/nmcli\" capA:disconnected|check name=nm-unmanaged ok=0 managed=capA"
    "soft and hard rfkill|rfkill_entry phy0 1 0; rfkill_entry phy1 1 1|check name=rfkill ok=0 blocked=capA:soft,capB:hard"
    "regdomain DE with a self-managed radio|put \"\$FAKE/iw/reg\" \"\$(printf 'global\ncountry DE: DFS-ETSI\n\nphy#1 (self-managed)\ncountry DE: DFS-ETSI')\"|check name=regdomain ok=0 country=DE self_managed=capB:DE"
    "a self-managed radio of another country|put \"\$FAKE/iw/reg\" \"\$(printf 'global\ncountry NL: DFS-ETSI\n\nphy#0 (self-managed)\ncountry US: DFS-FCC')\"|check name=regdomain ok=0 country=NL self_managed=capA:US"
    "network time on|put \"\$FAKE/ntp\" yes|check name=no-ntp ok=0 ntp=yes"
    "both radios on one controller|rm -r \"\$SYS/class/ieee80211/phy1\"; usb_stick phy1 \"\$CAPB_MAC\" xhci-hcd.0 1 480|check name=separate-controllers ok=0 controllers=xhci-hcd.0,xhci-hcd.0"
)

@test "each failing state prints its line and fails the status" {
    local entry name change want
    for entry in "${failing_cases[@]}"; do
        IFS='|' read -r name change want <<<"$entry"
        rm -rf "$SYS" "$FAKE"
        write_conf
        fake_sensor
        eval "$change"
        run "$RADIO" status
        echo "case: $name" >&2
        printf '%s\n' "$output" >&2
        [ "$status" -eq 1 ]
        grep -qxF "$want" <<<"$output"
        # The report stays complete whatever failed.
        [ "$(grep -c '^check ' <<<"$output")" -eq 6 ]
    done
}

@test "an upper-case configured address finds its radio" {
    sed -i "s/^capA.*/capA=${CAPA_MAC^^}/" "$VELTRANE_CONF"
    run "$RADIO" status
    [ "$status" -eq 0 ]
    grep -q "^radio role=capA mac=$CAPA_MAC present=1 phy=phy0 " <<<"$output"
}

@test "the survey interface of a running survey passes only-monitor" {
    iface survey phy2 1 "$SURVEY_MAC"
    fake_radio survey 5180 5500
    echo "$FAKE_PID" >"$VELTRANE_RUN/veltrane-survey.pid"
    run "$RADIO" status
    [ "$status" -eq 0 ]
    grep -qx "check name=only-monitor ok=1" <<<"$output"
    grep -q "^survey-radio present=1 .* survey=running$" <<<"$output"
    # The same PID file naming something else is no survey.
    echo $$ >"$VELTRANE_RUN/veltrane-survey.pid"
    run "$RADIO" status
    [ "$status" -eq 1 ]
    grep -qx "check name=only-monitor ok=0 not_monitor=survey" <<<"$output"
}

@test "missing tools pass their checks as skipped and leave values none" {
    no_tool nmcli
    no_tool timedatectl
    no_tool vcgencmd
    no_tool dpkg-query
    run "$RADIO" status
    [ "$status" -eq 0 ]
    grep -qx "check name=nm-unmanaged ok=1 skipped=no_nmcli" <<<"$output"
    grep -qx "check name=no-ntp ok=1 skipped=no_timedatectl" <<<"$output"
    grep -qx "power undervoltage=0 throttled=none ext5v=none battery=0" <<<"$output"
    grep -q "^sensor .* firmware=none$" <<<"$output"
    # Without the third radio the sensor captures as before: a line, not a check.
    rm -r "$SYS/class/ieee80211/phy2"
    run "$RADIO" status
    [ "$status" -eq 0 ]
    grep -qx "survey-radio present=0" <<<"$output"
}

@test "the X1202 reports its cells and mains through the version 1 gpioget" {
    battery 3612345 87
    put "$SYS/class/hwmon/hwmon0/in0_lcrit_alarm" 1
    run "$RADIO" status
    grep -qx "power undervoltage=1 throttled=0x0 ext5v=5.09 battery=1 cell=3.612 soc=87 mains=1" <<<"$output"
    grep -qx "gpioget -c gpiochip4 6" "$STUB_LOG"
    grep -qx "gpioget gpiochip4 6" "$STUB_LOG"
    put "$FAKE/gpio/gpiochip4-6" 0
    put "$SYS/class/power_supply/max17040/capacity" "n/a"
    rm -r "$SYS/class/hwmon"
    run "$RADIO" status
    grep -qx "power undervoltage=none throttled=0x0 ext5v=5.09 battery=1 cell=3.612 soc=none mains=0" <<<"$output"
    no_tool gpiodetect
    run "$RADIO" status
    grep -q "^power .* mains=unknown$" <<<"$output"
}

@test "the sensor line tells a cut-off install and a missing version" {
    : >"$T/etc/installing"
    rm "$VELTRANE_VERSION_FILE"
    put "$FAKE/uname" "6.6 custom	build"
    run "$RADIO" status
    grep -qx "sensor version=none interface=7 install=incomplete kernel=6.6_custom_build firmware=1:20230210-5+rpt3" <<<"$output"
    # An install that runs is named, one whose process has gone is not.
    fake_radio install "$T/src"
    echo "pid=$FAKE_PID" >"$VELTRANE_RUN/veltrane-install"
    run "$RADIO" status
    grep -qx "sensor version=none interface=7 install=incomplete installer=$FAKE_PID kernel=6.6_custom_build firmware=1:20230210-5+rpt3" <<<"$output"
    stop_fakes
    run "$RADIO" status
    grep -q "^sensor .* install=incomplete kernel=" <<<"$output"
}

@test "the link line and an interface without a channel" {
    put "$SYS/class/net/eth0/speed" -1
    rm "$SYS/class/net/eth0/duplex"
    rm "$FAKE/iw/capA.info"
    run "$RADIO" status
    grep -qx "link iface=eth0 speed=none duplex=none" <<<"$output"
    grep -qx "radio role=capA .* addr=$CAPA_MAC" <<<"$output"
}

@test "a configuration fault stops the status before any line" {
    sed -i 's/^capB=.*/capB=00:0a:f5:zz:22:b2/' "$VELTRANE_CONF"
    run "$RADIO" status
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: capB: '00:0a:f5:zz:22:b2' in $VELTRANE_CONF is not a MAC address" ]
    sed -i '/^capB=/d' "$VELTRANE_CONF"
    run "$RADIO" status
    [ "$output" = "veltrane-radio: capB: no MAC address in $VELTRANE_CONF" ]
    chmod 000 "$VELTRANE_CONF"
    mv "$VELTRANE_CONF" "$T/gone"
    run "$RADIO" status
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: $VELTRANE_CONF is not readable" ]
}
