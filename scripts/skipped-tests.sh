#!/usr/bin/env bash
# Names each test the last ctest run in BUILD skipped, with the reason it gave
# (GoogleTest's GTEST_SKIP message), from BUILD/Testing/Temporary/LastTest.log.
# Prints nothing when no test skipped.
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[[ -f "$log" ]] || exit 0
awk '
  / Testing: /        { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); reason = ""; taking = 0; next }
  /: Skipped$/        { taking = 1; next }
  # The reason ends where the test is reported skipped, or where GoogleTest goes on
  # with the scopes it was skipped in.
  /^\[  SKIPPED \] / || /^Google Test trace:$/ {
                        if (taking) { skipped[test] = reason; taking = 0 } next }
  taking              { reason = reason (reason == "" ? "" : " ") $0 }
  END {
    n = 0
    for (t in skipped) names[++n] = t
    if (n == 0) exit
    # Sorted by name, so that the list reads the same from run to run.
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && names[j - 1] > names[j]; j--) { s = names[j]; names[j] = names[j - 1]; names[j - 1] = s }
    printf "%d test%s skipped:\n", n, n == 1 ? "" : "s"
    for (i = 1; i <= n; i++) printf "  %s: %s\n", names[i], skipped[names[i]]
  }
' "$log"
