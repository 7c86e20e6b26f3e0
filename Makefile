# Front for the build: `make run` sets up and starts the application,
# `make test` sets up and runs every test.
#
# Two build trees, each compiling what it runs:
#   $(BUILD)      Release: the application, the runner and the programs the
#                 end-to-end flows drive; `make test` also compiles the
#                 benchmarks there (so that one that no longer builds fails
#                 it) and `make bench` runs them
#   $(SAN_BUILD)  ASan+UBSan: the unit, server and shell tests (ctest)
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

RELEASE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DVARNOKE_BUILD_TESTS=OFF -DVARNOKE_BUILD_E2E=ON
SAN_FLAGS     := -DCMAKE_BUILD_TYPE=Debug -DVARNOKE_SANITIZE=ON -DVARNOKE_BUILD_TESTS=ON \
                 -DVARNOKE_BUILD_E2E=OFF -DVARNOKE_BUILD_BENCH=OFF

.PHONY: all deps deps-test ui configure configure-san build build-san run test test-native \
        test-ui test-e2e bench format clean

all: build

# As root also the hosts helper and its polkit action (the one part that
# runs as root); as a normal user only a note when it is missing.
deps:
	scripts/deps
	scripts/install-hosts-helper

# Also the servers only tests start (sshd, vsftpd).
deps-test:
	scripts/deps --test

ui:
	@if [ -f ui/package.json ]; then cd ui && npm run build; fi

configure: deps ui
	cmake -S . -B $(BUILD) -G Ninja $(RELEASE_FLAGS) $(CMAKE_FLAGS)

configure-san: deps ui
	cmake -S . -B $(SAN_BUILD) -G Ninja $(SAN_FLAGS) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

build-san: configure-san
	cmake --build $(SAN_BUILD) -j $(JOBS)

# Only the application itself.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target varnoke
	scripts/provision --install-dir $(BUILD)
	$(BUILD)/varnoke

# The three test runs, one home each.
#   native  C++ and runner tests, in the sanitizer tree
#   ui      Vitest
#   e2e     the end-to-end flows against the Release tree
RUN_NATIVE = cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
RUN_UI     = if [ -f ui/package.json ]; then cd ui && npm test; fi
RUN_E2E    = if [ -x tests/e2e/run ]; then tests/e2e/run $(BUILD); fi

test-native: build-san
	$(RUN_NATIVE)

test-ui: deps
	@$(RUN_UI)

test-e2e: build
	@$(RUN_E2E)

# The sanitizer tree first, so the C++ tests start after one build. The
# Release tree builds meanwhile at the lowest priority, on the processor time
# the sanitizer build and the tests leave idle (the server tests mostly wait):
# its default targets and the benchmarks, compiled but not run, so that a
# change that breaks a benchmark fails here. Its log is shown before the
# end-to-end flows that need it. The recipe ends that build if it stops early
# (a failure, Ctrl-C): nothing is left running.
test: deps-test configure configure-san
	@nice -n 19 ninja -C $(BUILD) -j $(JOBS) all benchmarks > $(BUILD)/build.log 2>&1 & release=$$!; \
	trap '[ -z "$$release" ] || { kill $$release; wait $$release; } 2>/dev/null' EXIT; \
	trap 'exit 130' INT TERM; \
	echo "make: the Release tree builds meanwhile at low priority ($(BUILD)/build.log)"; \
	cmake --build $(SAN_BUILD) -j $(JOBS) && ($(RUN_NATIVE)) && ($(RUN_UI)) || exit 1; \
	echo "make: the Release tree, built meanwhile:"; \
	wait $$release; built=$$?; release=; cat $(BUILD)/build.log; [ $$built = 0 ] || exit $$built; \
	$(RUN_E2E)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bench/bench_dispatch
	$(BUILD)/bench/bench_apache
	$(BUILD)/bench/bench_vhosts
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_db_browser
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_sftp
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_link
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_transfer_memory
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_ssh_cpu
	$(BUILD)/bench/bench_unzip
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_db_admin
	$(BUILD)/bench/bench_terminal
	@if [ -x $(BUILD)/bench/bench_startup ]; then $(BUILD)/bench/bench_startup; fi
	@if [ -x $(BUILD)/varnoke ]; then tests/e2e/run $(BUILD) --script bench/bench_responsiveness.mjs; fi
	@if [ -x $(BUILD)/varnoke ]; then tests/e2e/run $(BUILD) --script bench/bench_windows.mjs; fi

format:
	find src tools tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
