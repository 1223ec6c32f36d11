# Claims as real processes: each one's standard output is a FIFO that the test reads, so closing
# the reader is the Mac's ssh channel going away.
# shellcheck shell=bash
# line, claim_status and the patterns are read by the suites.
# shellcheck disable=SC2034

declare -gA CLAIM_PID=() CLAIM_FD=()

# start_claim <name> <arguments of veltrane-radio>...
start_claim() {
    local name=$1 fd
    shift
    mkfifo "$T/$name.out"
    "$RADIO" "$@" >"$T/$name.out" 2>"$T/$name.err" 3>&- &
    CLAIM_PID[$name]=$!
    exec {fd}<"$T/$name.out"
    CLAIM_FD[$name]=$fd
}

# next_line <name>: the claim's next line in $line, within a few seconds.
next_line() {
    line=""
    IFS= read -r -t 5 -u "${CLAIM_FD[$1]}" line
}

close_channel() {
    local fd=${CLAIM_FD[$1]}
    exec {fd}<&-
}

# claim_exit <name>: waits for the claim to end and sets $claim_status.
claim_exit() {
    local i
    for ((i = 0; i < 100; i++)); do
        kill -0 "${CLAIM_PID[$1]}" 2>/dev/null || break
        sleep 0.1
    done
    claim_status=0
    wait "${CLAIM_PID[$1]}" || claim_status=$?
}

stop_claims() {
    local name
    for name in "${!CLAIM_PID[@]}"; do
        signal_ours TERM "${CLAIM_PID[$name]}"
    done
}

claim_re='^claim held=1 session=([A-Za-z0-9._:-]+) host=([A-Za-z0-9._:-]+) since=[0-9]+$'
held_re='^held session=[A-Za-z0-9._:-]+ ts=[0-9]+\.[0-9]{3}$'
