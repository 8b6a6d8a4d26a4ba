#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build: first each checked-in seed input once,
# in order (the same inputs every run, so an input that once found a fault fails
# the same way again), then the target fuzzes for a bounded time on a fresh copy
# of its seed corpus (the checked-in corpus is never written).
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
# The targets change into scratch directories of their own, so every path handed
# to them is absolute.
# Fails when any target finds a crash, a leak, a timeout or a broken invariant;
# the input that did it is kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}")
seconds=${2:-30}
work="$build/fuzz-run"
artifacts="$build/fuzz-artifacts"
rm -rf "$work"
mkdir -p "$work" "$artifacts"
failed=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [[ -d "fuzz/corpus/$name" ]]; then
    cp -R "fuzz/corpus/$name/." "$corpus/"
    seeds=("$PWD/fuzz/corpus/$name"/*)
    echo "== $name: replaying ${#seeds[@]} seed inputs"
    if ! "$build/$name" -timeout=10 -rss_limit_mb=2048 "${seeds[@]}" >"$work/$name.replay.log" 2>&1; then
      tail -n 60 "$work/$name.replay.log"
      failed+=("$name")
      continue
    fi
  fi
  echo "== $name: ${seconds}s on $(ls "$corpus" | wc -l) seed inputs"
  if ! "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$corpus" \
      >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log"
    failed+=("$name")
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)|cov:' "$work/$name.log" \
      | tail -n 3
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "Fuzzing found nothing."
