#!/usr/bin/env bats
# The system set-up script on a test root, with a stub of the EEPROM tool.

bats_require_minimum_version 1.5.0

SETUP="$BATS_TEST_DIRNAME/../../sensor-software/scripts/veltrane-system-setup"

load sync-stub
FRAGMENT="$BATS_TEST_DIRNAME/../../sensor-software/config/boot/veltrane.txt"

setup() {
    R=$BATS_TEST_TMPDIR/root
    export VELTRANE_ROOT=$R
    unset VELTRANE_EEPROM
    mkdir -p "$R/boot/firmware" "$R/etc/avahi" "$R/etc/veltrane"
    printf '[pi5]\narm_boost=1\n' >"$R/boot/firmware/config.txt"
    printf 'console=tty1 root=PARTUUID=1234-02 rootwait\n' >"$R/boot/firmware/cmdline.txt"
    cat >"$R/etc/avahi/avahi-daemon.conf" <<'EOF2'
[server]
use-ipv4=yes
#allow-interfaces=eth0,wlan0
deny-interfaces=wlan1

[publish]
#allow-interfaces=keep
EOF2
    printf 'country = "de"  # Germany\n' >"$R/etc/veltrane/radios.conf"
}

# eeprom_stub <current settings>: a stand-in for the EEPROM tool that prints them and keeps what
# --apply is given.
eeprom_stub() {
    local stub=$BATS_TEST_TMPDIR/eeprom
    printf '%s\n' "$1" >"$BATS_TEST_TMPDIR/eeprom.current"
    cat >"$stub" <<EOF2
#!/bin/bash
if [[ \${1:-} == --apply ]]; then cp "\$2" "$BATS_TEST_TMPDIR/eeprom.applied"; echo staged; exit 0; fi
cat "$BATS_TEST_TMPDIR/eeprom.current"
EOF2
    chmod +x "$stub"
    export VELTRANE_EEPROM=$stub
}

@test "a first run changes the system's files and a second changes nothing" {
    run --separate-stderr "$SETUP"
    [ "$status" -eq 0 ]
    diff -u - <(printf '%s\n' "$output") <<'EOF2'
changed file=/boot/firmware/veltrane.txt
changed file=/boot/firmware/config.txt
changed file=/boot/firmware/cmdline.txt
changed file=/etc/avahi/avahi-daemon.conf
changed file=/etc/systemd/system/systemd-timesyncd.service
changed file=/var/lib/NetworkManager/NetworkManager.state
reboot needed=yes
EOF2
    cmp "$FRAGMENT" "$R/boot/firmware/veltrane.txt"
    diff -u - "$R/boot/firmware/config.txt" <<'EOF2'
[pi5]
arm_boost=1

[all]
include veltrane.txt
EOF2
    [ "$(cat "$R/boot/firmware/cmdline.txt")" = "console=tty1 root=PARTUUID=1234-02 rootwait cfg80211.ieee80211_regdom=DE" ]
    diff -u - "$R/etc/avahi/avahi-daemon.conf" <<'EOF2'
[server]
use-ipv4=yes
allow-interfaces=eth0
deny-interfaces=wlan1

[publish]
#allow-interfaces=keep
EOF2
    [ "$(readlink "$R/etc/systemd/system/systemd-timesyncd.service")" = /dev/null ]
    [ "$(cat "$R/var/lib/NetworkManager/NetworkManager.state")" = $'[main]\nWirelessEnabled=false' ]
    [ "$(stat -c %a "$R/var/lib/NetworkManager/NetworkManager.state")" = 600 ]

    run --separate-stderr "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(grep -vc '^unchanged ' <<<"$output")" -eq 1 ]
    [ "${lines[-1]}" = "reboot needed=no" ]
    [ "${#lines[@]}" -eq 7 ]
}

@test "config.txt and cmdline.txt edits: an existing include, a missing line feed, a country in the middle" {
    printf 'dtparam=audio=on\n[all]\ninclude veltrane.txt\n' >"$R/boot/firmware/config.txt"
    cp "$R/boot/firmware/config.txt" "$BATS_TEST_TMPDIR/config.before"
    printf 'a=1 cfg80211.ieee80211_regdom=US b=2 cfg80211.ieee80211_regdom=GB\n' >"$R/boot/firmware/cmdline.txt"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [[ $output == *"unchanged file=/boot/firmware/config.txt"* ]]
    cmp "$BATS_TEST_TMPDIR/config.before" "$R/boot/firmware/config.txt"
    [ "$(cat "$R/boot/firmware/cmdline.txt")" = "a=1 b=2 cfg80211.ieee80211_regdom=DE" ]

    printf 'dtparam=audio=on' >"$R/boot/firmware/config.txt"
    rm "$R/etc/veltrane/radios.conf"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(cat "$R/boot/firmware/config.txt")" = $'dtparam=audio=on\n\n[all]\ninclude veltrane.txt' ]
    [ "$(cat "$R/boot/firmware/cmdline.txt")" = "a=1 b=2 cfg80211.ieee80211_regdom=NL" ]
}

@test "the country is the last country line of the settings" {
    printf 'country=US\n#country=FR\ncountry="jp" # later\ncountry=FRA\n' >"$R/etc/veltrane/radios.conf"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [[ $(cat "$R/boot/firmware/cmdline.txt") == *" cfg80211.ieee80211_regdom=JP" ]]
}

@test "avahi without an allow-interfaces line gets one at the end of [server]; further ones go" {
    printf '[server]\nhost-name=pi\n\n[wide-area]\nenable-wide-area=yes\n' >"$R/etc/avahi/avahi-daemon.conf"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(cat "$R/etc/avahi/avahi-daemon.conf")" = $'[server]\nhost-name=pi\nallow-interfaces=eth0\n\n[wide-area]\nenable-wide-area=yes' ]

    printf '[server]\nallow-interfaces=wlan0\n# allow-interfaces = eth1\n' >"$R/etc/avahi/avahi-daemon.conf"
    run "$SETUP"
    [ "$(cat "$R/etc/avahi/avahi-daemon.conf")" = $'[server]\nallow-interfaces=eth0' ]
}

@test "NetworkManager's state: a [main] before another section, and a file without [main]" {
    mkdir -p "$R/var/lib/NetworkManager"
    local state=$R/var/lib/NetworkManager/NetworkManager.state
    printf '[main]\nNetworkingEnabled=true\nWirelessEnabled=true\nWirelessEnabled=true\n\n[other]\nx=1\n' >"$state"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(cat "$state")" = $'[main]\nNetworkingEnabled=true\nWirelessEnabled=false\n\n[other]\nx=1' ]

    printf '[main]\nNetworkingEnabled=true\n\n[other]\nx=1\n' >"$state"
    run "$SETUP"
    [ "$(cat "$state")" = $'[main]\nNetworkingEnabled=true\nWirelessEnabled=false\n\n[other]\nx=1' ]

    printf '[other]\nx=1\n' >"$state"
    run "$SETUP"
    [ "$(cat "$state")" = $'[other]\nx=1\n\n[main]\nWirelessEnabled=false' ]
}

@test "each changed file reaches the card before its rename, and its folder's entry after it" {
    export SYNC_LOG=$BATS_TEST_TMPDIR/sync.log
    sync_stub "$BATS_TEST_TMPDIR/bin/sync"
    PATH="$BATS_TEST_TMPDIR/bin:$PATH" run --separate-stderr "$SETUP"
    [ "$status" -eq 0 ]
    local file
    for file in /boot/firmware/veltrane.txt /boot/firmware/config.txt /boot/firmware/cmdline.txt \
        /etc/avahi/avahi-daemon.conf /var/lib/NetworkManager/NetworkManager.state; do
        synced_then_renamed "$R$file.veltrane-new" "$R$(dirname "$file")"
    done
    grep -Fxq "folder $R/etc/systemd/system" "$SYNC_LOG"
}

@test "a changed file keeps its mode and no copy is left beside it" {
    chmod 0640 "$R/etc/avahi/avahi-daemon.conf" "$R/boot/firmware/cmdline.txt"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(stat -c %a "$R/etc/avahi/avahi-daemon.conf")" = 640 ]
    [ "$(stat -c %a "$R/boot/firmware/cmdline.txt")" = 640 ]
    [ -z "$(find "$R" -name '*.veltrane-new')" ]
}

@test "a changed file keeps its owner" {
    [ "$(id -u)" -eq 0 ] || skip "needs root to give a file to another owner"
    chown 1234:5678 "$R/boot/firmware/config.txt"
    run "$SETUP"
    [ "$status" -eq 0 ]
    [ "$(stat -c %u:%g "$R/boot/firmware/config.txt")" = 1234:5678 ]
}

@test "missing files stop the script with their message" {
    rm "$R/boot/firmware/cmdline.txt"
    run --separate-stderr "$SETUP"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-system-setup: no config.txt and cmdline.txt in $R/boot/firmware" ]
    [ -z "$output" ]
    [ ! -e "$R/boot/firmware/veltrane.txt" ]
    [ "$(cat "$R/boot/firmware/config.txt")" = $'[pi5]\narm_boost=1' ]

    printf 'x\n' >"$R/boot/firmware/cmdline.txt"
    printf '[publish]\n' >"$R/etc/avahi/avahi-daemon.conf"
    run --separate-stderr "$SETUP"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-system-setup: $R/etc/avahi/avahi-daemon.conf has no [server] section" ]
    [ "$(cat "$R/etc/avahi/avahi-daemon.conf")" = "[publish]" ]

    rm "$R/etc/avahi/avahi-daemon.conf"
    run --separate-stderr "$SETUP"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-system-setup: $R/etc/avahi/avahi-daemon.conf not found" ]
}

@test "the EEPROM: settings elsewhere are set again under [all], present ones are left, a missing tool is said" {
    eeprom_stub $'[all]\nBOOT_UART=0\n[pi5]\nPSU_MAX_CURRENT=5000\nPOWER_OFF_ON_HALT=0'
    run --separate-stderr "$SETUP"
    [ "$status" -eq 0 ]
    [[ $output == *$'\nchanged eeprom=PSU_MAX_CURRENT=5000,POWER_OFF_ON_HALT=1\nreboot needed=yes' ]]
    [ "$(cat "$BATS_TEST_TMPDIR/eeprom.applied")" = $'[all]\nBOOT_UART=0\n[pi5]\n[all]\nPSU_MAX_CURRENT=5000\nPOWER_OFF_ON_HALT=1' ]
    [ "$stderr" = staged ]

    eeprom_stub $'[all]\nPOWER_OFF_ON_HALT=1\nBOOT_UART=0'
    run "$SETUP"
    [[ $output == *$'\nchanged eeprom=PSU_MAX_CURRENT=5000\nreboot needed=yes' ]]
    [ "$(cat "$BATS_TEST_TMPDIR/eeprom.applied")" = $'[all]\nBOOT_UART=0\nPSU_MAX_CURRENT=5000\nPOWER_OFF_ON_HALT=1' ]

    rm "$BATS_TEST_TMPDIR/eeprom.applied"
    eeprom_stub $'[all]\nPSU_MAX_CURRENT=5000\nPOWER_OFF_ON_HALT=1'
    run "$SETUP"
    [[ $output == *$'\nunchanged eeprom\nreboot needed=no' ]]
    [ ! -e "$BATS_TEST_TMPDIR/eeprom.applied" ]

    export VELTRANE_EEPROM=$BATS_TEST_TMPDIR/absent
    run "$SETUP"
    [[ $output == *$'\nunchanged eeprom=no_rpi-eeprom-config\nreboot needed=no' ]]
}

@test "a failing EEPROM tool stops the script" {
    printf '#!/bin/bash\nexit 1\n' >"$BATS_TEST_TMPDIR/broken"
    chmod +x "$BATS_TEST_TMPDIR/broken"
    VELTRANE_EEPROM=$BATS_TEST_TMPDIR/broken run --separate-stderr "$SETUP"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-system-setup: $BATS_TEST_TMPDIR/broken could not read the EEPROM's settings" ]
    # What the tool says of it is passed on, its last line.
    printf '#!/bin/bash\necho "reading config" >&2\necho "vcmailbox: permission denied" >&2\nexit 1\n' >"$BATS_TEST_TMPDIR/broken"
    VELTRANE_EEPROM=$BATS_TEST_TMPDIR/broken run --separate-stderr "$SETUP"
    [ "$status" -eq 1 ]
    [ "$stderr" = "veltrane-system-setup: $BATS_TEST_TMPDIR/broken could not read the EEPROM's settings: vcmailbox: permission denied" ]
}
