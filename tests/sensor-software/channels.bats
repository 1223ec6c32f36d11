#!/usr/bin/env bats
# The channel plan: the lists per band, centre frequencies, and the channel list check.

load helpers

@test "channels prints each band's default list" {
    run "$RADIO" channels 2.4
    [ "$status" -eq 0 ]
    [ "$output" = "$(seq 2412 5 2472)" ]
    run "$RADIO" channels 5
    [ "${#lines[@]}" -eq 25 ]
    [ "${lines[0]}" = 5180 ] && [ "${lines[7]}" = 5320 ] && [ "${lines[8]}" = 5500 ]
    [ "${lines[19]}" = 5720 ] && [ "${lines[20]}" = 5745 ] && [ "${lines[24]}" = 5825 ]
    run "$RADIO" channels 6
    [ "$output" = "$(seq 5955 20 6415)" ]
    run "$RADIO" channels 6-psc
    [ "$output" = "$(printf '%s\n' 5975 6055 6135 6215 6295 6375)" ]
}

@test "a configured list replaces its band's default, and a bad one is refused" {
    printf 'channels_5g="36 40 44 48"  # UNII-1 only\n' >>"$VELTRANE_CONF"
    run "$RADIO" channels 5
    [ "$output" = "$(printf '%s\n' 5180 5200 5220 5240)" ]
    run radio_fn in_channel_list 5260
    [ "$status" -eq 1 ]
    run radio_fn in_channel_list 5240
    [ "$status" -eq 0 ]
    printf 'channels_2g=1 6 x11\n' >>"$VELTRANE_CONF"
    run "$RADIO" channels 2.4
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: channel list of 2.4 GHz: 'x11' is not a channel number" ]
    # Also where the check is the condition of an if.
    run bash -c 'source "$1"; if in_channel_list 2437; then echo listed; else echo unlisted; fi' _ "$RADIO"
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: channel list of 2.4 GHz: 'x11' is not a channel number" ]
}

@test "channels refuses an unknown band and wrong arguments" {
    run "$RADIO" channels 7
    [ "$status" -eq 1 ]
    [ "$output" = "veltrane-radio: band '7': 2.4, 5, 6 or 6-psc" ]
    run "$RADIO" channels
    [ "$status" -eq 2 ]
    [[ $output == usage:* ]]
    run "$RADIO" channels 5 6
    [ "$status" -eq 2 ]
}

@test "center_for works out center1 of wide channels" {
    local c
    for c in 5180/20=5180 5180/80=5210 5320/80=5290 5720/80=5690 5500/160=5570 5745/80=5775 \
        5825/80=5855 5955/160=6025 6415/40=6405 5885/160=5815 2437/40/2447=2447 2472/40/2462=2462 5180/80/5210=5210; do
        IFS=/ read -r -a args <<<"${c%=*}"
        run radio_fn center_for "${args[@]}"
        echo "$c: $output" >&2
        [ "$status" -eq 0 ]
        [ "$output" = "${c#*=}" ]
    done
}

@test "center_for refuses what no channel is, each with its reason" {
    local entry spec want
    while IFS='|' read -r spec want; do
        read -r -a args <<<"$spec"
        run radio_fn center_for "${args[@]}"
        echo "$spec: $output" >&2
        [ "$status" -eq 1 ]
        [ "$output" = "veltrane-radio: $want" ]
    done <<'EOF2'
2437 40|2.4 GHz at 40 MHz: give center1 (primary ± 10)
2437 40 2442|center1 2442 MHz: must be 2437 ± 10 MHz
2412 40 2402|center1 2402 MHz: the secondary channel falls outside 2412–2472 MHz
2412 20 2417|center1 2417 MHz: at 20 MHz it equals the primary, 2412 MHz
2412 80|2.4 GHz: 20 or 40 MHz
5180 320|320 MHz: the MT7925U goes up to 160 MHz
5180 60|width 60: use 20, 40, 80 or 160
5730 20|5730 MHz is not a 5 GHz 20 MHz channel
5190 20|5190 MHz (channel 38) is not a 20 MHz channel
5170 20|5170 MHz is not a 20 MHz channel in 2.4, 5 or 6 GHz
2484 20|2484 MHz is not a 20 MHz channel in 2.4, 5 or 6 GHz
7115 160|no 160 MHz channel contains channel 233
5180 80 5200|center1 5200 MHz does not match the 80 MHz channel of 5180 MHz (5210 MHz)
EOF2
}

@test "in_channel_list and freq_args" {
    local f
    for f in 2412 2472 5180 5825 5955 6395; do
        run radio_fn in_channel_list "$f"
        [ "$status" -eq 0 ] || { echo "$f refused" >&2; false; }
    done
    # 5855 is the centre of 5825/80 but channel 169 lies outside the default list.
    for f in 2484 5170 5190 5730 5845 5855 6435 7200; do
        run radio_fn in_channel_list "$f"
        [ "$status" -eq 1 ] || { echo "$f accepted" >&2; false; }
    done
    run radio_fn freq_args 2412 20 2412
    [ "$output" = "2412 20" ]
    run radio_fn freq_args 5180 80 5210
    [ "$output" = "5180 80 5210" ]
}
