# The two everyday commands are `make run` and `make test`; see README.md.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test install package test-tsan test-asan fuzz bench format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# `make run` builds only what it starts (the editor with its content and web extension, and the
# simulator) and keeps the build's output in a log unless the build fails.
RUN_TARGETS = tk30-editor orvant-bridge tk30-virtual-amp
run: deps
	@mkdir -p $(BUILD)
	@echo "make run: building the editor and the simulator (log: $(BUILD)/make-run.log)"
	@{ cmake -S . -B $(BUILD) $(CMAKE_FLAGS) && cmake --build $(BUILD) -j$(JOBS) --target $(RUN_TARGETS); } \
		>$(BUILD)/make-run.log 2>&1 || { tail -n 30 $(BUILD)/make-run.log; \
		echo "make run: the build failed; the whole log is $(BUILD)/make-run.log"; exit 1; }
	@scripts/run-editor $(BUILD)

test: build
	scripts/jack-clean-stale
	cd $(BUILD) && ctest --output-on-failure -j2 --timeout 600

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the editor, its web extension and the simulator, in $(BUILD)/package/.
package: build
	cd $(BUILD) && cpack -G DEB

# The native suites under ThreadSanitizer and under AddressSanitizer with UBSan.
# JavaScriptCore's own GC and JIT threads synchronise in ways TSan cannot see inside the
# uninstrumented library; with them off only our threads are checked.
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	JSC_useConcurrentGC=false \
	JSC_useConcurrentJIT=false JSC_useJIT=false JSC_numberOfGCMarkers=1

test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DORVANT_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS)
	scripts/jack-clean-stale
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure -j2 -L native

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANT_SANITIZE=address
	cmake --build build-asan -j$(JOBS)
	scripts/jack-clean-stale
	cd build-asan && ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="print_stacktrace=1" ctest --output-on-failure -j2 -L native

# Each fuzz target for FUZZ_SECONDS under libFuzzer with ASan and UBSan (clang). `make test`
# replays the checked-in corpora with the normal build.
FUZZ_SECONDS ?= 30
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANT_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS) --target fuzz_targets
	scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

bench: build
	cmake --build $(BUILD) -j$(JOBS) --target benches
	scripts/run-bench $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-tsan build-asan build-fuzz
