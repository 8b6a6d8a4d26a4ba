#!/usr/bin/env bash
# Sets up BUILD_DIR/demo, the folder `make run` starts QUELT in: a few small
# modules written by the build's quelt-make-demo, and nothing else. QUELT plays
# them with the dmp beside it in BUILD_DIR and keeps its options in the user's
# configuration folder, as an installed QUELT does. Running it again gives the
# same folder; files left from an earlier build (a DMP or QUELT.CFG of the old
# layout among them) are removed.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 1
fi
build=$1
for program in dmp quelt-make-demo; do
  if [[ ! -x "$build/$program" ]]; then
    echo "$0: $build/$program is missing; build first (make build)" >&2
    exit 1
  fi
done
demo="$build/demo"
mkdir -p "$demo"
find "$demo" -mindepth 1 -maxdepth 1 \( -type f -o -type l \) -delete
"$build/quelt-make-demo" "$demo"
