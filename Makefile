# Front for the build: `make run` sets up and starts the application,
# `make test` sets up and runs every test.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps deps-test ui build build-san run test test-native test-ui test-e2e bench format clean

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

build: deps ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps ui
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNOKE_SANITIZE=ON \
	  -DVARNOKE_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)

run: build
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

test: deps-test build test-native test-ui test-e2e

bench: build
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
