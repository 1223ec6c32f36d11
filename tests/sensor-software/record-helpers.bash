# The recorder's suites: a recording folder of the test's own, and a stand-in capture program
# that opens its first file at once and exits when the test cues it.
# shellcheck shell=bash

# REC is read by the suites.
# shellcheck disable=SC2034
setup_suite_fakes() {
    export VELTRANE_RECORD_DIR=$T/record VELTRANE_RECORD_PERIOD=1
    REC=$T/record/s1
    cap_standin
}

# The stand-in writes its -f argument byte for byte into $FAKE/cap-<role>.filter, holds a .part
# file open like the real program, renames it when told to stop, and exits with status 3 when
# $FAKE/cap-<role>.exit appears.
cap_standin() {
    stub veltrane-cap <<'EOF2'
while getopts i:f:w:G: o; do
    case $o in
        i) role=$OPTARG ;;
        f) filter=$OPTARG ;;
        w) dir=$OPTARG ;;
        *) ;;
    esac
done
printf '%s\n' "$filter" >"$FAKE/cap-$role.filter"
part="$dir/$role-$(date +%s%3N).pcap.part"
printf "frames of %s, a header and some records\n" "$role" >"$part"
echo "start iface=$role insns=1 kernel_filter=yes" >&2
trap 'mv "$part" "${part%.part}"; exit 0' TERM
while :; do
    if [[ -f $FAKE/cap-$role.exit ]]; then
        rm -f "$FAKE/cap-$role.exit"
        exit 3
    fi
    sleep 0.1 &
    wait $!
done
EOF2
}

# Every recorder the systemd-run stub started, ended for good.
stop_recorders() {
    local -a pids=()
    [[ -f $FAKE/unit.pids ]] || return 0
    mapfile -t pids <"$FAKE/unit.pids"
    end_ours "${pids[@]}"
}

# What a recorder's test leaves: its recorders, claims and fakes, ended.
stop_recording_fixtures() {
    stop_recorders
    stop_claims
    stop_fakes
}

# wait_file <file> <pattern> [tenths]: waits for a line of the file.
wait_file() { wait_lines "$1" "$2" 1 "${3:-50}"; }

# wait_lines <file> <pattern> <count> [tenths]: waits until that many lines of the file match; a
# later line of a pattern an earlier line also matched is only seen by counting.
wait_lines() {
    local i n
    for ((i = 0; i < ${4:-50}; i++)); do
        n=$(grep -c -- "$2" "$1" 2>/dev/null || true)
        ((${n:-0} >= $3)) && return 0
        sleep 0.1
    done
    return 1
}

claim_record() { cat "$VELTRANE_RUN/veltrane-claim"; }

# Waits until no recorder holds the claim: it logs its end just before it exits.
wait_claim_gone() {
    local i=0
    while [[ -e $VELTRANE_RUN/veltrane-claim ]] && ((i++ < 50)); do sleep 0.1; done
}
