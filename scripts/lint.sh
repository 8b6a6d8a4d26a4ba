#!/usr/bin/env bash
# The source checks beside the tests:
#   scripts/lint.sh format        every C++ file as .clang-format writes it (clang-format
#                                 --dry-run), and no include that climbs out of its folder
#                                 ("../x.h" would get past the layers the build enforces)
#   scripts/lint.sh tidy [BUILD]  clang-tidy with .clang-tidy (function size and cognitive
#                                 complexity) over src/, with the compile commands of BUILD
#                                 (default build/, configured by make build)
#   scripts/lint.sh [BUILD]       both
set -euo pipefail
cd "$(dirname "$0")/.."

check_format() {
  local files
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
  clang-format --dry-run --Werror "${files[@]}"
  if grep -nE '^\s*#\s*include\s*[<"]\.\./' "${files[@]}"; then
    echo "lint: include a header as \"folder/name.h\", never through ../" >&2
    return 1
  fi
  echo "lint: ${#files[@]} files formatted, includes within their folders"
}

check_tidy() {
  local build=${1:-build}
  if [[ ! -f "$build/compile_commands.json" ]]; then
    echo "lint: no $build/compile_commands.json: configure the build first (make build)" >&2
    return 1
  fi
  # Headers are reached through the build's include roots (build/layers/...), so
  # clang-tidy needs the generated roots to exist: they do once configured.
  local tidy=run-clang-tidy
  command -v "$tidy" >/dev/null || tidy=$(compgen -c run-clang-tidy- | sort -V | tail -n 1)
  "$tidy" -quiet -p "$build" -j "${JOBS:-$(nproc)}" "$PWD/src/"
}

case "${1:-}" in
  format) check_format ;;
  tidy) check_tidy "${2:-build}" ;;
  *)
    check_format
    check_tidy "${1:-build}"
    ;;
esac
