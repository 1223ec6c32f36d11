# Shared by the sensor package's bats suites: a fake sensor (sysfs tree, configuration, stubs of
# the tools a Raspberry Pi sensor has) in the test's own folder, so that suites run side by side.
# shellcheck shell=bash

bats_require_minimum_version 1.5.0

PACKAGE="$BATS_TEST_DIRNAME/../../sensor-software"
RADIO="$PACKAGE/scripts/veltrane-radio"

CAPA_MAC=00:0a:f5:11:22:a1
CAPB_MAC=00:0a:f5:11:22:b2
SURVEY_MAC=8c:17:59:33:44:55

# The system's tools without those the sensor provides, so that a test can take one away.
hidden_tools="iw ip rfkill uhubctl systemd-run systemctl nmcli timedatectl dpkg-query vcgencmd gpiodetect gpioget uname"

setup_file() {
    export SYSTEM_BIN="$BATS_FILE_TMPDIR/system-bin"
    mkdir -p "$SYSTEM_BIN"
    local dir tool
    for dir in /usr/bin /bin; do
        [[ -L $dir ]] && continue
        ln -sf "$dir"/* "$SYSTEM_BIN"/ 2>/dev/null || true
    done
    for tool in $hidden_tools; do rm -f "$SYSTEM_BIN/$tool"; done
}

setup() {
    T=$BATS_TEST_TMPDIR
    SYS=$T/sys
    FAKE=$T/fake
    STUBS=$T/stubs
    export STUB_LOG=$T/stub.log FAKE
    export VELTRANE_SYSFS=$SYS VELTRANE_CONF=$T/radios.conf VELTRANE_RUN=$T/run
    export VELTRANE_VERSION_FILE=$T/etc/version VELTRANE_LOCK=$T/run/veltrane-radio
    export PATH="$STUBS:$SYSTEM_BIN"
    mkdir -p "$T/run" "$T/etc" "$FAKE"
    printf 'v0.5-10-gf8e7402\n' >"$VELTRANE_VERSION_FILE"
    write_conf
    make_stubs
    fake_sensor
    # A suite's own additions to the fake sensor.
    ! declare -F setup_suite_fakes >/dev/null || setup_suite_fakes
    export SIGNAL_LOG=$T/signals-to-gone
    export -f kill
}

# A suite's own teardown_fixtures first; then the test fails if a signal went to a process id that
# no process held.
teardown() {
    ! declare -F teardown_fixtures >/dev/null || teardown_fixtures
    if [[ -s $SIGNAL_LOG ]]; then
        cat "$SIGNAL_LOG"
        return 1
    fi
}

# ours <pid>: whether the id names a running process this test started, its own environment
# holding the test's run folder: an id of one that ended may name another suite's process by now.
ours() {
    [[ $1 =~ ^[1-9][0-9]*$ ]] || return 1
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "VELTRANE_RUN=$VELTRANE_RUN"
}

# signal_ours <signal> <pid>...: signals those of the processes that are still the test's own.
signal_ours() {
    local signal=$1 pid
    shift
    for pid in "$@"; do
        ! ours "$pid" || kill "-$signal" "$pid" 2>/dev/null || true
    done
}

# end_ours <pid>...: TERM, up to five seconds for each to end, then KILL.
end_ours() {
    local pid i
    signal_ours TERM "$@"
    for pid in "$@"; do
        for ((i = 0; i < 50; i++)); do
            ours "$pid" || break
            sleep 0.1
        done
        signal_ours KILL "$pid"
    done
}

# Every kill of a test, of its fixtures and of the commands it runs (bash imports the function):
# it notes a signal to a process id that no process holds. Once a process has ended and been
# reaped (bash reaps its background children as they end) its id is free, and the next process
# may take it: the same signal a moment later would reach that process instead, with the suites
# running beside the other tests, another test's. Signal 0, the test of presence, is let be.
kill() {
    local arg probe=0
    for arg in "$@"; do
        if [[ $arg == -0 || $arg == -l || $arg == -L ]]; then
            probe=1
        elif ((!probe)) && [[ $arg =~ ^[1-9][0-9]*$ && ! -e /proc/$arg ]]; then
            printf 'kill %s from %s (%s): %s is no process\n' "$*" "${FUNCNAME[*]:1}" "${BASH_SOURCE[1]-}" "$arg" \
                >>"${SIGNAL_LOG:-/dev/null}"
        fi
    done
    builtin kill "$@"
}

write_conf() {
    cat >"$VELTRANE_CONF" <<EOF
# test sensor
capA = "$CAPA_MAC"   # stick A
capB=$CAPB_MAC
country=NL
EOF
}

# Runs one function of the command in a shell of its own, with the command's own options.
radio_fn() {
    bash -c 'source "$1"; shift; "$@"' radio "$RADIO" "$@"
}

# ---------------------------------------------------------------------------------------------
# The fake sysfs: two mt7925u sticks on two USB controllers, the iwlwifi survey card with the
# managed interface its driver makes at boot, eth0, the rpi_volt alarm.

put() { mkdir -p "${1%/*}" && printf '%s\n' "$2" >"$1"; }

# usb_stick <phy> <mac> <controller> <bus> <port speed>
usb_stick() {
    local phy=$1 mac=$2 controller=$3 bus=$4 speed=$5
    local port=$SYS/devices/platform/axi/1000120000.pcie/1f00$bus.usb/$controller/usb$bus/$bus-1
    put "$port/busnum" "$bus"
    put "$port/speed" "$speed"
    mkdir -p "$port/$bus-1:1.0" "$SYS/bus/usb/drivers/mt7925u"
    ln -sfn "$SYS/bus/usb/drivers/mt7925u" "$port/$bus-1:1.0/driver"
    wiphy "$phy" "$mac" "$port/$bus-1:1.0"
}

wiphy() {
    local phy=$1 mac=$2 device=$3
    put "$SYS/class/ieee80211/$phy/macaddress" "$mac"
    put "$SYS/class/ieee80211/$phy/index" "${phy#phy}"
    ln -sfn "$device" "$SYS/class/ieee80211/$phy/device"
    rfkill_entry "$phy" 0 0
}

rfkill_entry() {
    local dir=$SYS/class/ieee80211/$1/rfkill${1#phy}
    put "$dir/index" "${1#phy}"
    put "$dir/soft" "$2"
    put "$dir/hard" "$3"
}

# iface <name> <phy or ""> <type> <mac>
iface() {
    local dir=$SYS/class/net/$1
    put "$dir/type" "$3"
    put "$dir/address" "$4"
    [[ -z $2 ]] || ln -sfn "$SYS/class/ieee80211/$2" "$dir/phy80211"
}

fake_sensor() {
    usb_stick phy0 "$CAPA_MAC" xhci-hcd.0 1 5000
    usb_stick phy1 "$CAPB_MAC" xhci-hcd.1 3 480
    local pci=$SYS/devices/platform/axi/1000110000.pcie/pci0000:00/0000:00:00.0/0000:01:00.0
    mkdir -p "$pci" "$SYS/bus/pci/drivers/iwlwifi"
    ln -sfn "$SYS/bus/pci/drivers/iwlwifi" "$pci/driver"
    wiphy phy2 "$SURVEY_MAC" "$pci"
    iface capA phy0 803 "$CAPA_MAC"
    iface capB phy1 803 "$CAPB_MAC"
    put "$SYS/class/net/eth0/type" 1
    put "$SYS/class/net/eth0/speed" 1000
    put "$SYS/class/net/eth0/duplex" full
    put "$SYS/class/net/eth0/carrier" 1
    put "$SYS/class/hwmon/hwmon0/name" rpi_volt
    put "$SYS/class/hwmon/hwmon0/in0_lcrit_alarm" 0
    # Healthy answers of the stubbed tools.
    put "$FAKE/iw/capA.info" "Interface capA
	ifindex 4
	type monitor
	wiphy 0
	channel 36 (5180 MHz), width: 80 MHz, center1: 5210 MHz"
    put "$FAKE/iw/reg" "global
country NL: DFS-ETSI
	(2400 - 2483 @ 40), (N/A, 20), (N/A)"
    put "$FAKE/nmcli" "eth0:connected
survey:unmanaged"
    put "$FAKE/ntp" no
    put "$FAKE/uname" "6.6.51+rpt-rpi-2712"
    put "$FAKE/dpkg/firmware-mediatek" "1:20230210-5+rpt3"
    put "$FAKE/dpkg/firmware-iwlwifi" "20230210-5"
    put "$FAKE/vc/throttled" "throttled=0x0"
    put "$FAKE/vc/ext5v" "EXT5V_V volt(24)=5.08770000V"
    put "$FAKE/gpiodetect" "gpiochip0 [gpio-brcmstb@107d508500] (32 lines)
gpiochip4 [pinctrl-rp1] (54 lines)"
    put "$FAKE/gpio/gpiochip4-6" 1
}

# The X1202's fuel gauge.
battery() {
    put "$SYS/class/power_supply/max17040/type" Battery
    put "$SYS/class/power_supply/max17040/voltage_now" "$1"
    put "$SYS/class/power_supply/max17040/capacity" "$2"
}

# ---------------------------------------------------------------------------------------------
# Stubs that log their argv and answer from $FAKE.

stub() {
    {
        # shellcheck disable=SC2016
        printf '#!/bin/bash\nprintf "%%s\\n" "${0##*/} $*" >>"$STUB_LOG"\n'
        cat
    } >"$STUBS/$1"
    chmod +x "$STUBS/$1"
}

make_stubs() {
    mkdir -p "$STUBS"
    # iw changes the fake sysfs as the kernel would: interfaces come and go, a channel set is
    # read back (or the answer in $FAKE/iw/<dev>.readback), a set freq fails with <dev>.refuse.
    stub iw <<'EOF'
net=$VELTRANE_SYSFS/class/net
case "$*" in
    "reg get") cat "$FAKE/iw/reg" ;;
    "dev "*" info") cat "$FAKE/iw/$2.info" 2>/dev/null || { echo "command failed: No such device (-19)" >&2; exit 237; } ;;
    "dev "*" del")
        [[ -d $net/$2 ]] || { echo "command failed: No such device (-19)" >&2; exit 237; }
        rm -rf "${net:?}/$2" "$FAKE/iw/$2.info" ;;
    "phy "*" interface add "*)
        phy=$2 name=$5 type=$7
        [[ -d $VELTRANE_SYSFS/class/ieee80211/$phy && ! -e $net/$name ]] || { echo "command failed: Device or resource busy (-16)" >&2; exit 240; }
        mkdir -p "$net/$name"
        if [[ $type == monitor ]]; then echo 803 >"$net/$name/type"; else echo 1 >"$net/$name/type"; fi
        cp "$VELTRANE_SYSFS/class/ieee80211/$phy/macaddress" "$net/$name/address"
        ln -sfn "$VELTRANE_SYSFS/class/ieee80211/$phy" "$net/$name/phy80211" ;;
    "dev "*" set freq "*)
        dev=$2 f=$5 w=${6:-20} c=${7:-$5}
        if [[ -f $FAKE/iw/$dev.refuse ]]; then cat "$FAKE/iw/$dev.refuse" >&2; exit 234; fi
        [[ -d $net/$dev ]] || { echo "command failed: No such device (-19)" >&2; exit 237; }
        if [[ -f $FAKE/iw/$dev.readback ]]; then
            cp "$FAKE/iw/$dev.readback" "$FAKE/iw/$dev.info"
        else
            printf 'Interface %s\n\ttype monitor\n\tchannel %d (%d MHz), width: %d MHz, center1: %d MHz\n' \
                "$dev" $(((f - 5000) / 5)) "$f" "$w" "$c" >"$FAKE/iw/$dev.info"
        fi ;;
    "dev "*" scan "*)
        if [[ -f $FAKE/iw/scan.fail ]]; then cat "$FAKE/iw/scan.fail" >&2; exit 240; fi
        echo "BSS 02:11:22:33:44:55(on $2)" ;;
    "dev "*" survey dump") cat "$FAKE/iw/dump" ;;
    *) exit 1 ;;
esac
EOF
    # rfkill block and unblock set the soft state of the entry with that index.
    stub rfkill <<'EOF'
[[ $1 == block || $1 == unblock ]] || exit 0
for file in "$VELTRANE_SYSFS"/class/ieee80211/*/rfkill*/index; do
    [[ $(cat "$file") == "$2" ]] || continue
    if [[ $1 == block ]]; then echo 1 >"${file%/index}/soft"; else echo 0 >"${file%/index}/soft"; fi
done
EOF
    stub ip <<'EOF'
[[ $1 == link && $2 == set && -d $VELTRANE_SYSFS/class/net/$3 ]] || { echo "Cannot find device \"$3\"" >&2; exit 1; }
echo "$4" >"$VELTRANE_SYSFS/class/net/$3/operstate"
EOF
    # The sticks lose power only with every hub of $FAKE/hubs off (the Pi 5's ganged ports).
    put "$FAKE/hubs" "2 4"
    stub uhubctl <<'EOF'
hub=$2 action=$4
mkdir -p "$FAKE/hub" "$FAKE/unplugged"
echo "$action" >"$FAKE/hub/$hub"
echo "Sent power $action request" >&2
dark=1
for h in $(cat "$FAKE/hubs"); do [[ $(cat "$FAKE/hub/$h" 2>/dev/null) == off ]] || dark=0; done
cls=$VELTRANE_SYSFS/class
if ((dark)); then
    for phy in phy0 phy1; do [[ -d $cls/ieee80211/$phy ]] && mv "$cls/ieee80211/$phy" "$FAKE/unplugged/"; done
    rm -rf "$cls/net/capA" "$cls/net/capB"
else
    for dir in "$FAKE"/unplugged/*; do [[ -d $dir ]] && mv "$dir" "$cls/ieee80211/"; done
fi
exit 0
EOF
    # Nothing here runs systemd as process 1: a unit's command starts detached in a session of
    # its own; a timer is only logged.
    stub systemd-run <<'EOF'
while [[ $1 == --* ]]; do
    [[ $1 == --on-active=* ]] && exit 0
    shift
done
setsid "$@" </dev/null >>"$FAKE/unit.out" 2>&1 &
echo "$!" >>"$FAKE/unit.pids"
EOF
    stub systemctl <<'EOF'
exit 0
EOF
    # The card's free space, when a test sets it; a card df cannot read with df.fail.
    stub df <<'EOF'
if [[ -f $FAKE/df.fail ]]; then
    echo "df: /: Input/output error" >&2
    exit 1
elif [[ -f $FAKE/free_kb ]]; then
    echo "Filesystem 1024-blocks Used Available Capacity Mounted on"
    echo "/dev/mmcblk0p2 30000000 1 $(cat "$FAKE/free_kb") 1% /"
else
    exec /usr/bin/df "$@"
fi
EOF
    stub nmcli <<'EOF'
[[ "$*" == "-t -f DEVICE,STATE device" ]] && cat "$FAKE/nmcli"
EOF
    stub timedatectl <<'EOF'
[[ "$*" == "show -p NTP --value" ]] && cat "$FAKE/ntp"
EOF
    stub dpkg-query <<'EOF'
[[ -f "$FAKE/dpkg/${!#}" ]] || { echo "dpkg-query: no packages found matching ${!#}" >&2; exit 1; }
cat "$FAKE/dpkg/${!#}" | tr -d '\n'
EOF
    stub vcgencmd <<'EOF'
case "$*" in
    get_throttled) cat "$FAKE/vc/throttled" ;;
    "pmic_read_adc EXT5V_V") cat "$FAKE/vc/ext5v" ;;
    *) exit 1 ;;
esac
EOF
    stub gpiodetect <<'EOF'
cat "$FAKE/gpiodetect"
EOF
    # The version 1 tool: the version 2 syntax fails, so the command must fall back.
    stub gpioget <<'EOF'
[[ $1 == -c ]] && { echo "gpioget: invalid option -- 'c'" >&2; exit 1; }
cat "$FAKE/gpio/$1-$2"
EOF
    stub uname <<'EOF'
[[ $1 == -r ]] && cat "$FAKE/uname"
EOF
}

no_tool() { rm -f "$STUBS/$1"; }

# fake_radio <arguments>...: a process whose command line reads as veltrane-radio with those
# arguments, in FAKE_PID; with IGNORE_TERM=1 it does not end on TERM.
fake_radio() {
    mkdir -p "$T/bin"
    # shellcheck disable=SC2016
    printf '#!/bin/bash\n[[ ${IGNORE_TERM-} != 1 ]] || trap "" TERM\nwhile :; do sleep 0.2; done\n' >"$T/bin/veltrane-radio"
    chmod +x "$T/bin/veltrane-radio"
    "$T/bin/veltrane-radio" "$@" </dev/null >/dev/null 2>&1 3>&- &
    FAKE_PID=$!
    FAKE_PIDS+=("$FAKE_PID")
}

FAKE_PIDS=()

stop_fakes() {
    local pid
    for pid in "${FAKE_PIDS[@]}"; do
        signal_ours KILL "$pid"
        wait "$pid" 2>/dev/null || true
    done
}
