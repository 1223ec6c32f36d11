#!/usr/bin/env bats
# The developer tool behind the carried archive and `make copy`: the package's own version and
# the archive's reproducibility.

bats_require_minimum_version 1.5.0

TOOL="$BATS_TEST_DIRNAME/../../tools/sensor-package"
PACKAGE="$BATS_TEST_DIRNAME/../../sensor-software"

setup() {
    R=$BATS_TEST_TMPDIR/repo
    mkdir -p "$R"
    cp -a "$PACKAGE" "$R/sensor-software"
    rm -f "$R/sensor-software/veltrane-cap/veltrane-cap" "$R/sensor-software/VERSION"
    export VELTRANE_PACKAGE=$R/sensor-software
    export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
}

commit() { git -C "$R" add -A && git -C "$R" commit -qm "$1"; }

@test "the version follows the package's own commits, not the repository's" {
    git -C "$R" init -q
    echo app >"$R/app.txt"
    commit first
    git -C "$R" tag v1.0
    [ "$("$TOOL" version)" = v1.0 ]
    echo more >>"$R/app.txt"
    commit elsewhere
    [ "$("$TOOL" version)" = v1.0 ]
    echo "# note" >>"$R/sensor-software/README.md"
    commit package
    [ "$("$TOOL" version)" = "v1.0-2-g$(git -C "$R" rev-parse --short HEAD)" ]
    echo "# local" >>"$R/sensor-software/README.md"
    [ "$("$TOOL" version)" = "v1.0-2-g$(git -C "$R" rev-parse --short HEAD)-dirty" ]
}

@test "outside a checkout the version is the VERSION file's, else unknown" {
    [ "$("$TOOL" version)" = unknown ]
    printf 'v0.5-10-gf8e7402\n' >"$R/sensor-software/VERSION"
    [ "$("$TOOL" version)" = v0.5-10-gf8e7402 ]
}

@test "the same sources make the same archive, and a missing file makes none" {
    "$TOOL" archive "$BATS_TEST_TMPDIR/a.tgz" v1
    touch -d 2001-01-01 "$R/sensor-software/Makefile"
    "$TOOL" archive "$BATS_TEST_TMPDIR/b.tgz" v1
    cmp "$BATS_TEST_TMPDIR/a.tgz" "$BATS_TEST_TMPDIR/b.tgz"
    [ "$(tar -xzOf "$BATS_TEST_TMPDIR/a.tgz" VERSION)" = v1 ]

    rm "$R/sensor-software/config/sudoers.d/veltrane"
    run --separate-stderr "$TOOL" archive "$BATS_TEST_TMPDIR/c.tgz" v1
    [ "$status" -eq 1 ]
    [[ $stderr == *"config/sudoers.d/veltrane is missing" ]]
    [ -z "$(find "$BATS_TEST_TMPDIR" -name 'c.tgz*')" ]
}

@test "a TMPDIR holding a quote and a space makes the archive and leaves no stage" {
    local tmp="$BATS_TEST_TMPDIR/it's a dir"
    mkdir -p "$tmp" "$BATS_TEST_TMPDIR/it"
    touch "$BATS_TEST_TMPDIR/it/kept"
    TMPDIR=$tmp run --separate-stderr "$TOOL" archive "$BATS_TEST_TMPDIR/a.tgz" v1
    [ "$status" -eq 0 ] || { echo "$stderr" >&2; false; }
    [ "$(tar -xzOf "$BATS_TEST_TMPDIR/a.tgz" VERSION)" = v1 ]
    [ -z "$(ls -A "$tmp")" ]
    [ -f "$BATS_TEST_TMPDIR/it/kept" ]
    # A failure on the way removes it too.
    rm "$R/sensor-software/Makefile"
    TMPDIR=$tmp run "$TOOL" archive "$BATS_TEST_TMPDIR/b.tgz" v1
    [ "$status" -eq 1 ]
    [ -z "$(ls -A "$tmp")" ]
}
