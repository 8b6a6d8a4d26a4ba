#!/usr/bin/env bash
# Makes sure the Debian packages a make target needs are installed:
#   scripts/deps.sh build   what the three programs are built from
#   scripts/deps.sh test-build  that, and the libraries the tests are built with (what
#                           make test SKIP_MISSING=1 needs: a test whose tool is missing
#                           skips)
#   scripts/deps.sh test    that, and the tools the tests and the fuzz targets start
#   scripts/deps.sh PKG...  the packages named
# As root it installs what is missing; otherwise it prints the exact command and
# fails. With --check first it never installs: it prints the command and fails
# when anything is missing. On a system without dpkg it says what the target
# needs and leaves the rest to the build.
set -euo pipefail

check_only=false
if [[ "${1:-}" == "--check" ]]; then
  check_only=true
  shift
fi

build_packages=(cmake make g++ pkg-config libopenmpt-dev libarchive-dev zlib1g-dev libsdl2-dev
                libncurses-dev libpulse-dev)

test_build_packages=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev)

test_packages=(openmpt123                       # the player's reference renderer
               tecnoballz-data bomberclone-data # real tracker modules (MOD, XM) it is set beside
               zsh fish                         # shells the command interpreter is tested with
               ncurses-bin                      # tic, for the tests' own terminfo entries
               xvfb xterm xdotool x11-utils x11-xkb-utils  # a real terminal under a virtual X server
               tmux                             # a real tmux pane (80x23)
               screen                           # a real GNU screen window (no alternate screen)
               zutty alacritty stterm mlterm    # other terminals, read back from screenshots
               imagemagick
               locales                          # a Latin-1 locale for it (localedef)
               pulseaudio pulseaudio-utils sox  # a real sound server, and a look at what it played
               clang                            # the fuzz targets (libFuzzer)
               clang-format clang-tidy          # the source checks (scripts/lint.sh)
               mandoc)                          # the man pages' check (scripts/lint.sh man)

# The name of a package this system's archive knows, or nothing.
known_package() {
  apt-cache show "$1" >/dev/null 2>&1 && echo "$1"
}

# clang's sanitizer and libFuzzer runtime: the unversioned package where the
# archive has one, else the one of the default clang's version; releases that
# have neither ship the runtime with clang itself.
clang_runtime_package() {
  command -v apt-cache >/dev/null || return 0
  # A fresh system may not have read the archive's package lists yet.
  if ! apt-cache show clang >/dev/null 2>&1 && [[ $(id -u) -eq 0 ]] && ! $check_only; then
    apt-get update -qq || true
  fi
  known_package libclang-rt-dev && return 0
  local version
  version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  [[ -n "$version" ]] && known_package "libclang-rt-$version-dev"
  return 0
}

case "${1:-build}" in
  build) packages=("${build_packages[@]}") ;;
  test-build) packages=("${build_packages[@]}" "${test_build_packages[@]}") ;;
  test)
    packages=("${build_packages[@]}" "${test_build_packages[@]}" "${test_packages[@]}")
    runtime=$(clang_runtime_package)
    [[ -n "$runtime" ]] && packages+=("$runtime")
    ;;
  *) packages=("$@") ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "This system has no dpkg: make sure the equivalents of these Debian packages are installed:"
  echo "  ${packages[*]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]] && ! $check_only; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
else
  echo "Missing Debian packages. Install them with:"
  echo "  sudo apt-get install ${missing[*]}"
  $check_only && [[ "${1:-build}" == build || "${1:-}" == test* ]] && echo "(or, as root, make deps for the programs, make deps-test for the tests)"
  exit 1
fi
