#!/usr/bin/env bats
# The package's Makefile: the install into a folder (DESTDIR) with the real visudo and sshd checks,
# from the package as the app carries it.

load helpers
load sync-stub

TOOL="$BATS_TEST_DIRNAME/../../tools/sensor-package"

eval "sensor_setup_file() $(declare -f setup_file | tail -n +2)"
eval "sensor_setup() $(declare -f setup | tail -n +2)"

# The carried package, unpacked and with its capture program built once for the whole file.
setup_file() {
    sensor_setup_file
    export BUILT=$BATS_FILE_TMPDIR/package
    mkdir -p "$BUILT"
    "$TOOL" archive "$BATS_FILE_TMPDIR/package.tgz" v9.9-test
    tar -xzf "$BATS_FILE_TMPDIR/package.tgz" -C "$BUILT"
    make -s -C "$BUILT/veltrane-cap" >/dev/null
}

setup() {
    sensor_setup
    PATH="$PATH:/usr/sbin:/sbin"
    command -v visudo >/dev/null || skip "no visudo"
    command -v sshd >/dev/null || skip "no sshd"
    SRC=$T/src
    cp -a "$BUILT" "$SRC"
    D=$T/dest
    mkdir -p "$D/home/pi/.ssh" "$D/boot/firmware" "$D/etc/avahi" "$D/etc/ssh"
    echo "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBmH8mRDg4Tks5xd6p1Y6PRkJ0qfmYk0Vn3n7bS7tJ4L mac" \
        >"$D/home/pi/.ssh/authorized_keys"
    printf '[all]\n' >"$D/boot/firmware/config.txt"
    printf 'console=tty1 rootwait\n' >"$D/boot/firmware/cmdline.txt"
    printf '[server]\n' >"$D/etc/avahi/avahi-daemon.conf"
    ssh-keygen -q -t ed25519 -N '' -f "$T/host_key"
    # sshd checks the installed fragment through the folder's own configuration.
    printf 'Include %s/etc/ssh/sshd_config.d/*.conf\nHostKey %s/host_key\n' "$D" "$T" >"$D/etc/ssh/sshd_config"
}

install_into() {
    run --separate-stderr make -s -C "$SRC" install DESTDIR="$D" SETCAP=true SYNC=true "$@"
}

# Everything under the folder, with modes, to see what an install changed.
tree() { (cd "$D" && find . -printf '%M %p\n' | sort); }

@test "a dry run lists the checks before the marker and the version before the marker's removal" {
    run make -n -C "$SRC" install DESTDIR="$D"
    [ "$status" -eq 0 ]
    at() { grep -n -m 1 -e "$1" <<<"$output" | cut -d: -f1; }
    local build sudo key marker first version last unmark
    build=$(at 'veltrane-cap.c')
    sudo=$(at 'visudo -cf config/sudoers.d/veltrane')
    key=$(at "test -s $D/home/pi/.ssh/authorized_keys")
    marker=$(at "touch $D/etc/veltrane/installing")
    first=$(at '^install ')
    version=$(at "mv -f $D/etc/veltrane/.version.new $D/etc/veltrane/version")
    last=$(grep -n -e '^install -D' <<<"$output" | tail -n 1 | cut -d: -f1)
    unmark=$(at "rm -f $D/etc/veltrane/installing")
    [ -n "$build" ] && [ -n "$sudo" ] && [ -n "$key" ] && [ -n "$version" ] && [ -n "$unmark" ]
    ((build < marker && sudo < marker && key < marker))
    ((marker < first && last < version && version < unmark))
    [ ! -e "$D/etc/veltrane" ]
}

@test "an install puts every file with its mode, says whether to reboot and keeps the sensor's settings" {
    mkdir -p "$D/etc/veltrane"
    printf 'country=DE\n' >"$D/etc/veltrane/radios.conf"
    install_into
    [ "$status" -eq 0 ]
    [ "${lines[-1]}" = "reboot needed=yes" ]
    [ "$(cat "$D/etc/veltrane/radios.conf")" = "country=DE" ]
    [[ $(cat "$D/boot/firmware/cmdline.txt") == *"cfg80211.ieee80211_regdom=DE" ]]
    [ "$(cat "$D/etc/veltrane/version")" = v9.9-test ]
    [ ! -e "$D/etc/veltrane/installing" ]
    local file mode
    while read -r mode file; do
        [ "$(stat -c %a "$D/$file")" = "$mode" ] || { echo "$file: $(stat -c %a "$D/$file")"; false; }
    done <<'EOF2'
755 usr/local/bin/veltrane-cap
755 usr/local/bin/veltrane-radio
644 etc/NetworkManager/conf.d/99-veltrane.conf
600 etc/NetworkManager/system-connections/veltrane-link.nmconnection
600 etc/NetworkManager/system-connections/setup.nmconnection
440 etc/sudoers.d/veltrane
644 etc/ssh/sshd_config.d/10-veltrane.conf
644 etc/sysctl.d/99-veltrane.conf
644 etc/veltrane/version
EOF2
    cmp "$SRC/scripts/veltrane-radio" "$D/usr/local/bin/veltrane-radio"
    cmp "$SRC/config/sudoers.d/veltrane" "$D/etc/sudoers.d/veltrane"
    [ -z "$(find "$D" -name '.*.new')" ]

    # Again: nothing left to change at boot, and the settings are still the sensor's.
    install_into
    [ "$status" -eq 0 ]
    [ "${lines[-1]}" = "reboot needed=no" ]
    [ "$(cat "$D/etc/veltrane/radios.conf")" = "country=DE" ]
}

@test "every installed file reaches the card before its rename, and its folder's entry after it" {
    export SYNC_LOG=$T/sync.log
    sync_stub "$T/sync"
    install_into SYNC="$T/sync"
    [ "$status" -eq 0 ]
    local dest
    for dest in usr/local/bin/veltrane-radio etc/veltrane/radios.conf etc/NetworkManager/conf.d/99-veltrane.conf \
        etc/NetworkManager/system-connections/veltrane-link.nmconnection etc/sudoers.d/veltrane \
        etc/ssh/sshd_config.d/10-veltrane.conf etc/sysctl.d/99-veltrane.conf etc/veltrane/version; do
        synced_then_renamed "$D/$(dirname "$dest")/.$(basename "$dest").new" "$D/$(dirname "$dest")"
    done
}

@test "a first install brings the settings file and replaces the older places of the command and the ssh fragment" {
    mkdir -p "$D/usr/local/sbin" "$D/etc/ssh/sshd_config.d"
    touch "$D/usr/local/sbin/veltrane-radio" "$D/etc/ssh/sshd_config.d/veltrane.conf"
    install_into
    [ "$status" -eq 0 ]
    cmp "$SRC/config/veltrane/radios.conf" "$D/etc/veltrane/radios.conf"
    [ "$(stat -c %a "$D/etc/veltrane/radios.conf")" = 644 ]
    [ ! -e "$D/usr/local/sbin/veltrane-radio" ]
    [ ! -e "$D/etc/ssh/sshd_config.d/veltrane.conf" ]
}

@test "without an authorized key, or with a broken sudo rule, the install changes nothing" {
    : >"$D/home/pi/.ssh/authorized_keys"
    local before
    before=$(tree)
    install_into
    [ "$status" -ne 0 ]
    [[ $stderr == *"pi has no authorized SSH key: not turning off password login"* ]]
    [ "$(tree)" = "$before" ]

    echo "ssh-ed25519 AAAA mac" >"$D/home/pi/.ssh/authorized_keys"
    before=$(tree)
    echo "pi ALL=(root) NOPASSWD /usr/local/bin/veltrane-radio" >"$SRC/config/sudoers.d/veltrane"
    install_into
    [ "$status" -ne 0 ]
    [ "$(tree)" = "$before" ]
}

@test "a step failing after the marker leaves it, and status says the install is incomplete" {
    install_into SSHD=false
    [ "$status" -ne 0 ]
    [ -e "$D/etc/veltrane/installing" ]
    [ -e "$D/etc/sudoers.d/veltrane" ]
    [ ! -e "$D/etc/veltrane/version" ]
    VELTRANE_VERSION_FILE=$D/etc/veltrane/version run --separate-stderr "$D/usr/local/bin/veltrane-radio" status
    [[ ${lines[0]} == "sensor version=none interface=7 install=incomplete "* ]]
}

@test "veltrane-radio install runs the package's install and passes on its reboot flag" {
    [ "$(id -u)" -eq 0 ] || skip "install needs root"
    DESTDIR=$D SETCAP=true SYNC=true run --separate-stderr "$RADIO" install "$SRC"
    [ "$status" -eq 0 ]
    [ "$output" = "install version=v9.9-test interface=7 reboot=yes" ]
    [[ $stderr == *"changed file=/boot/firmware/config.txt"* ]]
    [ "$(cat "$D/etc/veltrane/version")" = v9.9-test ]
    [ ! -e "$D/etc/veltrane/installing" ]
}
