#!/usr/bin/env bash
# The source checks beside the tests:
#   scripts/lint.sh format        every C++ file as .clang-format writes it (clang-format
#                                 --dry-run), and no include that climbs out of its folder
#                                 ("../x.h" would get past the layers the build enforces)
#   scripts/lint.sh tidy [BUILD]  clang-tidy with .clang-tidy (function size and cognitive
#                                 complexity) over src/, with the compile commands of BUILD
#                                 (default build/, configured by make build)
#   scripts/lint.sh man           every man page in docs/ without a warning of mandoc's
#                                 checker (mandoc -Tlint -W warning), and no sentence run
#                                 into the arguments of a font macro such as .BR, whose
#                                 arguments are printed without spaces between them
#   scripts/lint.sh [BUILD]       format and tidy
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

check_man() {
  local pages status=0
  mapfile -t pages < <(git ls-files 'docs/*.[1-9]')
  mandoc -Tlint -W warning "${pages[@]}" || status=1
  # Two plain words side by side among the arguments of an alternating-font macro
  # (.BR FILES ). Before each ...) come out as one ("Beforeeach"). Lines with
  # quoted arguments are left to the eye.
  if awk '/^\.(BR|RB|IR|RI|BI|IB) / && !/"/ {
            for (i = 2; i < NF; i++)
              if ($i ~ /^[A-Za-z][A-Za-z-]+[,.;:]?$/ && $(i + 1) ~ /^[A-Za-z][A-Za-z]/) {
                print FILENAME ":" FNR ": words run together: " $0; found = 1; break
              }
          }
          END { exit !found }' "${pages[@]}"; then
    status=1
  fi
  [[ $status -eq 0 ]] && echo "lint: ${#pages[@]} man pages without warnings"
  return $status
}

case "${1:-}" in
  format) check_format ;;
  man) check_man ;;
  tidy) check_tidy "${2:-build}" ;;
  *)
    check_format
    check_tidy "${1:-build}"
    ;;
esac
