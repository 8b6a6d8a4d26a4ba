#!/usr/bin/env bash
# The source checks beside the tests:
#   scripts/lint.sh format        every C++ file as .clang-format writes it (clang-format
#                                 --dry-run), no include that climbs out of its folder
#                                 ("../x.h" would get past the layers the build enforces),
#                                 and in a folder that keeps headers to itself every header
#                                 no other folder reaches listed as internal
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
  check_internal_headers
}

# The folders that keep headers to themselves, from the quelt_layer lines of
# CMakeLists.txt: "FOLDER HEADER..." (no header for INTERNAL alone).
internal_header_lists() {
  sed -nE 's/^quelt_layer\(([a-z_]+) .*INTERNAL(( [a-z0-9_]+\.h)*)( [A-Z]|\)).*/\1\2/p' CMakeLists.txt
}

# The headers of FOLDER that FILES include, one a line.
included_headers() {
  local folder=$1
  shift
  grep -hoE "^\s*#\s*include\s*\"$folder/[A-Za-z0-9_]+\.h\"" "$@" | sed -E 's|.*/(.*)"|\1|' | sort -u
}

# In a folder with internal headers (quelt_layer(... INTERNAL ...)), a header that
# no other folder of src/ reaches, by an include of its own or through a header of
# the folder that one reaches, must be internal: the build then gives no other
# folder a path to it. One that another folder reaches must not be.
check_internal_headers() {
  local folder internal header status=0 others reached next
  while read -r folder internal; do
    mapfile -t others < <(git ls-files 'src/*.cpp' 'src/*.h' | grep -v "^src/$folder/")
    mapfile -t reached < <(included_headers "$folder" "${others[@]}")
    while [[ ${#reached[@]} -gt 0 ]]; do
      mapfile -t next < <({ printf '%s\n' "${reached[@]}"
        included_headers "$folder" "${reached[@]/#/src/$folder/}"; } | sort -u)
      [[ ${#next[@]} -eq ${#reached[@]} ]] && break
      reached=("${next[@]}")
    done
    for header in $(git ls-files "src/$folder/*.h" | sed "s|^src/$folder/||"); do
      local listed=0 used=0
      [[ " $internal " == *" $header "* ]] && listed=1
      [[ " ${reached[*]} " == *" $header "* ]] && used=1
      if [[ $listed -eq 0 && $used -eq 0 ]]; then
        echo "lint: src/$folder/$header is used in its folder alone: list it as INTERNAL" >&2
        status=1
      elif [[ $listed -eq 1 && $used -eq 1 ]]; then
        echo "lint: src/$folder/$header is INTERNAL but reached from another folder" >&2
        status=1
      fi
    done
  done < <(internal_header_lists)
  [[ $status -eq 0 ]] && echo "lint: internal headers kept to their folders"
  return $status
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
