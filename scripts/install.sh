#!/usr/bin/env bash
# make install and make uninstall, from a configured build tree:
#   scripts/install.sh install BUILD DESTDIR PREFIX [cmake --install options...]
#   scripts/install.sh uninstall BUILD DESTDIR PREFIX
# What an install puts where is found out by installing the build tree into a
# scratch root first, so uninstall removes exactly the files install puts there
# for the same PREFIX, DESTDIR and directories. Install writes down, in
# BUILD/install-made-dirs, the directories it is about to make; uninstall removes
# those of them that are empty once its files are gone, and no other.
set -euo pipefail

action=$1 build=$2 destdir=$3 prefix=$4
shift 4
# DESTDIR as make was given it, relative to the folder make runs in.
[[ -n "$destdir" ]] && destdir=$(realpath -m -- "$destdir")
made="$build/install-made-dirs"
# Installs and uninstalls from one build tree (parallel make jobs, tests side by
# side) take their turn at the list, so none loses another's lines or file.
exec 9>"$made.lock"
flock 9

stage=$(mktemp -d "${TMPDIR:-/tmp}/quelt-stage-XXXXXX")
trap 'rm -rf -- "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null

# The paths the install holds under the scratch root, as absolute paths of the
# system (deepest first), of files (-type f and links) or directories (-type d).
staged() {
  (cd "$stage" && find . -mindepth 1 "$@" -printf '/%P\0') | sort -z -r
}

case "$action" in
  install)
    new_dirs=()
    while IFS= read -r -d '' dir; do
      [[ -e "$destdir$dir" ]] || new_dirs+=("$destdir$dir")
    done < <(staged -type d)
    DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" "$@"
    # Kept with the ones of earlier installs that still stand.
    touch "$made"
    { while IFS= read -r dir; do [[ -d "$dir" ]] && echo "$dir"; done <"$made"
      [[ ${#new_dirs[@]} -eq 0 ]] || printf '%s\n' "${new_dirs[@]}"; } | sort -u >"$made.new"
    mv "$made.new" "$made"
    ;;
  uninstall)
    while IFS= read -r -d '' file; do
      if [[ -e "$destdir$file" || -L "$destdir$file" ]]; then
        echo "-- Removing: $destdir$file"
        rm -f -- "$destdir$file"
      fi
    done < <(staged ! -type d)
    [[ -f "$made" ]] || exit 0
    while IFS= read -r -d '' dir; do
      dir="$destdir$dir"
      if grep -qxF -- "$dir" "$made" && [[ -d "$dir" ]] && rmdir -- "$dir" 2>/dev/null; then
        echo "-- Removing: $dir/"
        grep -vxF -- "$dir" "$made" >"$made.new" || true
        mv "$made.new" "$made"
      fi
    done < <(staged -type d)
    ;;
  *)
    echo "usage: $0 install|uninstall BUILD DESTDIR PREFIX [options]" >&2
    exit 2
    ;;
esac
