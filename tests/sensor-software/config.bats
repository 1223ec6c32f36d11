#!/usr/bin/env bats
# The configuration files the package installs: their exact text, and the system's own checks.

load helpers

CONFIG="$BATS_TEST_DIRNAME/../../sensor-software/config"

@test "the configuration files hold exactly their settings" {
    diff -u - "$CONFIG/NetworkManager/conf.d/99-veltrane.conf" <<'EOF2'
[keyfile]
unmanaged-devices=driver:mt7925u;driver:iwlwifi;interface-name:cap*

[main]
no-auto-default=*
EOF2
    diff -u - "$CONFIG/NetworkManager/system-connections/veltrane-link.nmconnection" <<'EOF2'
[connection]
id=veltrane-link
uuid=9f8ee86a-5dff-40f4-b103-03d54c3340de
type=ethernet
interface-name=eth0
autoconnect=true
autoconnect-priority=10

[ethernet]

[ipv4]
method=disabled

[ipv6]
method=link-local
addr-gen-mode=eui64
never-default=true
EOF2
    diff -u - "$CONFIG/NetworkManager/system-connections/setup.nmconnection" <<'EOF2'
[connection]
id=setup
uuid=9676697e-8f93-4042-899d-e233a8c3406c
type=ethernet
interface-name=eth0
autoconnect=false

[ethernet]

[ipv4]
method=auto
may-fail=true

[ipv6]
method=auto
addr-gen-mode=eui64
may-fail=true
EOF2
    diff -u - "$CONFIG/boot/veltrane.txt" <<'EOF2'
[all]
dtoverlay=disable-wifi-pi5
dtoverlay=disable-bt-pi5
dtparam=rtc_bbat_vchg=3000000
dtoverlay=i2c-sensor,max17040
EOF2
    diff -u - "$CONFIG/ssh/sshd_config.d/10-veltrane.conf" <<'EOF2'
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
ClientAliveInterval 5
ClientAliveCountMax 3
EOF2
    diff -u - "$CONFIG/sudoers.d/veltrane" <<'EOF2'
pi ALL=(root) NOPASSWD: /usr/local/bin/veltrane-radio
EOF2
    diff -u - "$CONFIG/sysctl.d/99-veltrane.conf" <<'EOF2'
net.ipv4.tcp_retries2 = 6
EOF2
}

@test "the carried radios.conf reads as the command reads it" {
    export VELTRANE_CONF="$CONFIG/veltrane/radios.conf"
    local key want
    for key in capA:00:00:00:00:00:00 capB:00:00:00:00:00:00 "usb_hubs:2 4" country:NL; do
        want=${key#*:}
        run radio_fn conf_get "${key%%:*}"
        [ "$status" -eq 0 ]
        [ "$output" = "$want" ]
    done
    # The channel lists are only examples: every band keeps its default.
    for key in channels_2g channels_5g channels_6g; do
        run radio_fn conf_get "$key"
        [ "$status" -eq 1 ]
        grep -q "^#$key=\"" "$VELTRANE_CONF"
    done
    # A fresh sensor's placeholders find no radio.
    run "$RADIO" status
    [ "$status" -eq 1 ]
    grep -qx "radio role=capA mac=00:00:00:00:00:00 present=0" <<<"$output"
}

@test "visudo accepts the sudo rule" {
    local visudo
    visudo=$(PATH="$PATH:/usr/sbin:/sbin" command -v visudo) || skip "visudo (Debian sudo) is not installed"
    run "$visudo" -cf "$CONFIG/sudoers.d/veltrane"
    [ "$status" -eq 0 ]
    # One rule and nothing that would let the caller's environment reach root.
    [ "$(grep -cv '^\s*\(#\|$\)' "$CONFIG/sudoers.d/veltrane")" -eq 1 ]
    ! grep -Eq 'SETENV|env_keep|ALL$' "$CONFIG/sudoers.d/veltrane"
}

@test "sshd accepts a configuration that includes the ssh fragment" {
    local sshd
    sshd=$(PATH="$PATH:/usr/sbin:/sbin" command -v sshd) || skip "sshd (Debian openssh-server) is not installed"
    # As root sshd wants its privilege separation folder, which its service makes at start.
    if ((EUID == 0)) && [[ ! -d /run/sshd ]]; then mkdir -p -m 0755 /run/sshd; fi
    ssh-keygen -q -t ed25519 -N '' -f "$T/host_key"
    cat >"$T/sshd_config" <<EOF2
Include $CONFIG/ssh/sshd_config.d/10-veltrane.conf
HostKey $T/host_key
ListenAddress 127.0.0.1:1
PidFile none
EOF2
    run "$sshd" -t -f "$T/sshd_config"
    echo "$output"
    [ "$status" -eq 0 ]
    run "$sshd" -T -f "$T/sshd_config" -C user=pi,host=mac,addr=127.0.0.1
    [ "$status" -eq 0 ]
    grep -qx "passwordauthentication no" <<<"$output"
    grep -qx "permitrootlogin no" <<<"$output"
    grep -qx "clientaliveinterval 5" <<<"$output"
    grep -qx "clientalivecountmax 3" <<<"$output"
}
