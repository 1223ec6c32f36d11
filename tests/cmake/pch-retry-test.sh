#!/bin/sh
# cmake/pch-retry.sh compiles again only after GCC's gt_pch_save error, at most three times in all,
# and passes every other failure through as it came.
# usage: pch-retry-test.sh SCRIPT
set -u
script=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# A compiler that fails its first FAILS calls with the message in $work/message, then succeeds; it
# counts its calls in $work/calls.
cat >"$work/cc" <<'CC'
#!/bin/sh
calls=$(($(cat "$WORK/calls" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$WORK/calls"
if [ "$calls" -le "$FAILS" ]; then
    cat "$WORK/message" >&2
    exit 1
fi
echo "out" >"$WORK/out"
CC
ice='format.h:4208:1: internal compiler error: in gt_pch_save, at ggc-common.cc:671'
other='format.h:12:1: error: expected unqualified-id'

# case NAME MESSAGE FAILS EXPECTED-STATUS EXPECTED-CALLS
case_of() {
    rm -f "$work/calls" "$work/out"
    printf '%s\n' "$2" >"$work/message"
    status=0
    WORK=$work FAILS=$3 sh "$script" sh "$work/cc" -c unit.hxx >"$work/stdout" 2>"$work/stderr" || status=$?
    calls=$(cat "$work/calls")
    [ "$status" -eq "$4" ] || fail "$1: status $status, not $4"
    [ "$calls" -eq "$5" ] || fail "$1: $calls calls, not $5"
    if [ "$4" -ne 0 ] && ! grep -qF "$2" "$work/stderr"; then
        fail "$1: the compiler's error is not shown"
    fi
}
case_of "one gt_pch_save error" "$ice" 1 0 2
grep -q "compiling it again" "$work/stderr" || fail "one gt_pch_save error: the retry is not said"
[ -f "$work/out" ] || fail "one gt_pch_save error: nothing written"
case_of "two gt_pch_save errors" "$ice" 2 0 3
case_of "gt_pch_save every time" "$ice" 9 1 3
case_of "another error" "$other" 9 1 1
grep -q "compiling it again" "$work/stderr" && fail "another error: retried"
case_of "success" "$other" 0 0 1
[ -s "$work/stderr" ] && fail "success: something on standard error"

[ "$failed" -eq 0 ] && echo "all cases passed"
exit "$failed"
