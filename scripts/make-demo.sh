#!/usr/bin/env bash
# Sets up BUILD_DIR/demo, the folder `make run` starts QUELT in: a few small
# modules written by the build's quelt-make-demo, and DMP, a link to the build's
# player, which is where QUELT looks for it. Running it again gives the same folder;
# files left from an earlier build are removed, but QUELT.CFG (the options the user
# saved with F1) is kept.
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
find "$demo" -mindepth 1 -maxdepth 1 \( -type f -o -type l \) ! -name QUELT.CFG -delete
"$build/quelt-make-demo" "$demo"
# Relative, so the folder keeps working when the build directory moves.
ln -sfn ../dmp "$demo/DMP"
