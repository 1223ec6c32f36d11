#!/bin/sh
# The committed demo recording is what its generator writes now: a change of the story that is not
# followed by tools/regenerate-demo fails here.
# usage: demo-matches.sh <generator> <committed demo folder> <scratch folder>
set -eu
rm -rf "$3"
"$1" "$3"
diff -r "$2" "$3"
rm -rf "$3"
