# Front door: `make run` starts QUELT in a ready demo folder, `make test` runs every test.
# Those two, the CI targets (test-asan, test-tsan, fuzz), bench-peers and an explicit `make deps`
# install the Debian packages they need (scripts/deps.sh, as root); every other target,
# `make`, `make build`, `make programs` and `make install` among them, only checks and
# says what is missing. Inside a Debian package build (dpkg-buildpackage sets
# DEB_RULES_REQUIRES_ROOT) nothing is ever installed: Build-Depends provide.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
RELEASE_BUILD ?= build-release
FUZZ_SECONDS ?= 30
# Jobs for the build and for ctest: make's own -jN when given (a package build's
# parallel=N comes as that), else one a processor.
JOBS ?= $(or $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))),$(shell nproc))
# The make that CMake runs takes that count as its own -j, not make's job slots
# (make's other flags, -s say, go on to it).
CMAKE_BUILD = MAKEFLAGS="$(filter-out -j% --jobserver%,$(MAKEFLAGS))" cmake --build

# SKIP_MISSING=1: `make test` installs nothing and needs only what the tests are
# built from (scripts/deps.sh test-build); a test whose tool (a terminal, a shell,
# the sound server, ...) is missing skips, and the run ends with the list of the
# skipped tests and why. The default inside a Debian package build.
ifdef DEB_RULES_REQUIRES_ROOT
SKIP_MISSING ?= 1
endif

# Where `make install` puts things: BINDIR (default bin), MANDIR (default share/man)
# and LIBEXECDIR (the helper program quelt-command; default beside quelt), each
# relative to PREFIX unless absolute. A Debian package build installs under /usr.
ifdef DEB_RULES_REQUIRES_ROOT
PREFIX ?= /usr
else
PREFIX ?= /usr/local
endif
BINDIR ?= bin
MANDIR ?=
LIBEXECDIR ?= $(BINDIR)

# A package build strips the programs itself (keeping their debugging symbols apart).
ifdef DEB_RULES_REQUIRES_ROOT
INSTALL_DEPS = scripts/deps.sh --check
INSTALL_STRIP =
else
INSTALL_DEPS = scripts/deps.sh
INSTALL_STRIP = --strip
endif
CHECK_DEPS = scripts/deps.sh --check

.PHONY: all deps deps-test check-deps check-deps-test build programs run test test-asan \
        test-tsan release-werror dist lint fuzz bench bench-deps bench-peers install uninstall \
        demo clean

all: programs

deps:
	@$(INSTALL_DEPS) build

deps-test:
	@$(INSTALL_DEPS) test

check-deps:
	@$(CHECK_DEPS) build

# What the tests and benchmarks are built from (the tools they start are not needed
# to build them).
check-deps-test:
	@$(CHECK_DEPS) test-build

# The build tree is configured once; with the tests only for a target that builds
# them (build, test, bench), so the programs alone need no test library. CMake
# takes CXXFLAGS and LDFLAGS from the environment; CPPFLAGS go in with CXXFLAGS.
TESTING = OFF
build test bench bench-peers: TESTING = ON
$(BUILD)/CMakeCache.txt:
	CXXFLAGS="$$CPPFLAGS $$CXXFLAGS" \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)

# Everything: the programs, the tests and the benchmarks. A tree configured
# without the tests gets them now.
build: check-deps-test $(BUILD)/CMakeCache.txt
	@grep -q '^BUILD_TESTING:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DBUILD_TESTING=ON
	$(CMAKE_BUILD) $(BUILD) -j $(JOBS)

# The three programs and the demo writer only.
programs: check-deps $(BUILD)/CMakeCache.txt
	$(CMAKE_BUILD) $(BUILD) -j $(JOBS) --target quelt quelt-command dmp quelt-make-demo

demo: programs
	@scripts/make-demo.sh $(BUILD)

run: deps
	@$(MAKE) --no-print-directory demo
	cd $(BUILD)/demo && ../quelt

test: $(if $(filter 1,$(SKIP_MISSING)),check-deps-test,deps-test)
	@$(MAKE) --no-print-directory build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || status=$$?; \
	  scripts/skipped-tests.sh $(BUILD); exit $$status

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON

test-asan: deps-test $(ASAN_BUILD)/CMakeCache.txt
	$(CMAKE_BUILD) $(ASAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The player's tests (ctest label player) under ThreadSanitizer: it renders and
# plays on audio threads beside the one that draws and reads keys.
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_SANITIZE=thread

test-tsan: deps-test $(TSAN_BUILD)/CMakeCache.txt
	$(CMAKE_BUILD) $(TSAN_BUILD) -j $(JOBS) --target player_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L player

# The Release build (-O3, where g++ warns most) of the programs and the tests, each
# warning an error: CI builds it, so that no build type the README names warns.
release-werror: check-deps-test
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
	  -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	$(CMAKE_BUILD) $(RELEASE_BUILD) -j $(JOBS)

# The source checks: formatting, clang-tidy's function size and complexity, and
# the man pages.
lint: build
	JOBS=$(JOBS) scripts/lint.sh $(BUILD)
	scripts/lint.sh man

# The fuzz targets (clang, libFuzzer), each run FUZZ_SECONDS on a copy of its seed corpus.
$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_FUZZ=ON

fuzz: deps-test $(FUZZ_BUILD)/CMakeCache.txt
	$(CMAKE_BUILD) $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every benchmark but the comparison with other programs (bench-peers).
bench: build
	@for b in $(BUILD)/*_bench; do \
	  [ "$$b" = "$(BUILD)/peers_bench" ] || { echo "== $$b"; $$b; }; done

# QUELT side by side with nnn, mc and lf (installed by scripts/bench-deps.sh);
# the medians of PEERS_ROUNDS rounds go into docs/benchmarks.md. About six
# minutes. Fails when QUELT wakes more than 1.1 times a second while idle.
PEERS_ROUNDS ?= 3
bench-deps:
	@scripts/bench-deps.sh

bench-peers: bench-deps build
	$(BUILD)/peers_bench --rounds $(PEERS_ROUNDS) --update docs/benchmarks.md

# Into PREFIX as given now, under DESTDIR when set; the programs stripped. The
# directories are kept in the build tree's cache, which is brought up to date (and
# the programs rebuilt) only when they changed.
# `make uninstall` with the same PREFIX, DESTDIR and directories removes exactly
# the files install puts there, and the directories install made that are empty
# then (scripts/install.sh).
INSTALL_DIRS = CMAKE_INSTALL_BINDIR:PATH=$(BINDIR) CMAKE_INSTALL_MANDIR:PATH=$(MANDIR) \
               QUELT_INSTALL_LIBEXECDIR:STRING=$(LIBEXECDIR)
define configure-install-dirs
	@for setting in $(INSTALL_DIRS); do \
	  grep -qxF "$$setting" $(BUILD)/CMakeCache.txt || changed=1; done; \
	if [ -n "$$changed" ]; then \
	  cmake -S . -B $(BUILD) $(foreach s,$(INSTALL_DIRS),"-D$(s)") >/dev/null && \
	  $(CMAKE_BUILD) $(BUILD) -j $(JOBS) --target quelt quelt-command dmp; fi
endef

install: programs
	$(configure-install-dirs)
	scripts/install.sh install $(BUILD) "$(DESTDIR)" "$(PREFIX)" $(INSTALL_STRIP)

uninstall: programs
	$(configure-install-dirs)
	scripts/install.sh uninstall $(BUILD) "$(DESTDIR)" "$(PREFIX)"

# The release tarball quelt-VERSION.tar.gz (into DIST_DIR, default here): the files
# of the commit checked out (HEAD), under quelt-VERSION/, by git archive, so that no
# build output nor any untracked file goes in. VERSION is the project version of
# CMakeLists.txt, which --version, the splash and the man pages' check take too.
DIST_DIR ?= .
VERSION := $(shell sed -n 's/^project.quelt VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

dist:
	@git diff --quiet HEAD -- || echo "dist: uncommitted changes are not in the tarball" >&2
	@mkdir -p "$(DIST_DIR)"
	git archive --format=tar.gz --prefix=quelt-$(VERSION)/ \
	  -o "$(DIST_DIR)/quelt-$(VERSION).tar.gz" HEAD

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(RELEASE_BUILD)
