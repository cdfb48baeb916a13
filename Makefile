# The two commands that matter: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=

.PHONY: all deps configure build run desktop test check-tsan check-asan bench fuzz fuzz-smoke clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kernwerk
	exec $(BUILD)/kernwerk

# The desktop installation (shell, kernwerk, templates, static files) in $(BUILD)/install, started.
desktop: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brisvel-werkkalk kernwerk
	@scripts/bundle-desktop $(BUILD) $(BUILD)/install >/dev/null
	exec $(BUILD)/install/brisvel-werkkalk

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@scripts/fuzz-smoke 10

# The transport and server tests, and the stores' concurrent writes, under ThreadSanitizer, in a build of
# their own (not part of `make test`). A forked server that a stop signal ends leaves its pool threads
# unjoined on purpose: no thread leak reports.
TSAN_TESTS ?= Transport*:Server*:Lanes*:Readers*
TSAN_STORE_TESTS ?= StoreWrites*:StoreConcurrency*
TSAN_RUN = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 report_thread_leaks=0"
check-tsan: deps
	@cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERKKALK_TSAN=ON >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target test_web test_stores kernwerk
	$(TSAN_RUN) $(BUILD)-tsan/tests/test_stores --gtest_filter='$(TSAN_STORE_TESTS)'
	$(TSAN_RUN) $(BUILD)-tsan/tests/test_web --gtest_filter='$(TSAN_TESTS)'

# The stores, the journal, the transport and the server under AddressSanitizer and UBSan, in a build of
# their own (not part of `make test`): every store test, and of the web tests those of the transport,
# the server and the store and journal interfaces. Any report ends the run with a failure.
ASAN_WEB_TESTS ?= Transport*:Server*:Lanes*:Readers*:Multipart*:StoreApi*:StorePages*:JsonBody*:JournalApi*:JournalPage*:Base64*
ASAN_RUN = ASAN_OPTIONS="halt_on_error=1 abort_on_error=0 detect_leaks=1 check_initialization_order=1 strict_init_order=1 detect_stack_use_after_return=1" \
	UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
check-asan: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERKKALK_ASAN=ON >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target test_stores test_web
	$(ASAN_RUN) $(BUILD)-asan/tests/test_stores
	$(ASAN_RUN) $(BUILD)-asan/tests/test_web --gtest_filter='$(ASAN_WEB_TESTS)'

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DWERKKALK_BENCH=ON \
	  -DWERKKALK_TESTS=OFF -DWERKKALK_DESKTOP=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: deps
	@scripts/fuzz-smoke $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-tsan $(BUILD)-asan
