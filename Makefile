# Front door: `make run` starts QUELT in a ready demo folder, `make test` runs every test.
# Both first make sure the Debian packages are there (scripts/deps.sh): `make run` and
# `make install` those the programs are built from, the targets with tests also the
# test libraries and tools.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps deps-test build programs run test test-asan test-tsan lint fuzz bench install demo clean

all: build

deps:
	@scripts/deps.sh build

deps-test:
	@scripts/deps.sh test

# The build tree is configured once; with the tests only for a target that builds
# them (build, test, bench), so the programs alone need no test library.
TESTING = OFF
build test bench bench-peers: TESTING = ON
$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)

# Everything: the programs, the tests and the benchmarks. A tree configured
# without the tests gets them now.
build: deps-test $(BUILD)/CMakeCache.txt
	@grep -q '^BUILD_TESTING:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)

# The three programs and the demo writer only.
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target quelt quelt-command dmp quelt-make-demo

demo: programs
	@scripts/make-demo.sh $(BUILD)

run: demo
	cd $(BUILD)/demo && ../quelt

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps-test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON

test-asan: deps-test $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The player's tests (ctest label player) under ThreadSanitizer: it renders and
# plays on audio threads beside the one that draws and reads keys.
$(TSAN_BUILD)/CMakeCache.txt: | deps-test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_SANITIZE=thread

test-tsan: deps-test $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target player_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L player

# The source checks: formatting, and clang-tidy's function size and complexity.
lint: build
	scripts/lint.sh $(BUILD)

# The fuzz targets (clang, libFuzzer), each run FUZZ_SECONDS on a copy of its seed corpus.
$(FUZZ_BUILD)/CMakeCache.txt: | deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_FUZZ=ON

fuzz: deps-test $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/*_bench; do echo "== $$b"; $$b; done

# QUELT side by side with nnn, mc and lf (installed by scripts/bench-deps.sh);
# the table goes into docs/benchmarks.md. About six minutes.
.PHONY: bench-deps bench-peers
bench-deps:
	@scripts/bench-deps.sh

bench-peers: bench-deps build
	$(BUILD)/peers_bench --update docs/benchmarks.md

# Into PREFIX as given now (the build tree keeps no prefix), under DESTDIR when
# set; the programs stripped.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
