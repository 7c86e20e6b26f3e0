# Front for the build: `make run` sets up and starts the application,
# `make test` sets up and runs every test.
#
# Two build trees, each compiling what it runs:
#   $(BUILD)      Release: the application, the runner and the programs the
#                 end-to-end flows drive; the benchmarks only for `make bench`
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

# C++ and runner tests run in the sanitizer tree.
test-native: build-san
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

test-ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm test; fi

test-e2e: build
	@if [ -x tests/e2e/run ]; then tests/e2e/run $(BUILD); fi

# The sanitizer tree first: the C++ tests start after one build, not two.
test: deps-test test-native test-ui test-e2e

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bench/bench_dispatch
	$(BUILD)/bench/bench_apache
	$(BUILD)/bench/bench_vhosts
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_tables
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_sftp
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_transfer_memory
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_ssh_cpu
	$(BUILD)/bench/bench_unzip
	tests/run-server-tests --build $(BUILD) --source . $(BUILD)/bench/bench_dbadmin
	$(BUILD)/bench/bench_terminal
	@if [ -x $(BUILD)/bench/bench_startup ]; then $(BUILD)/bench/bench_startup; fi
	@if [ -x $(BUILD)/varnoke ]; then tests/e2e/run $(BUILD) --script bench/bench_responsiveness.mjs; fi

format:
	find src tools tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
