# The two commands of the README:
#   make run   installs what is missing, builds in Release and runs Tarnwick
#   make test  installs what is missing, builds with sanitizers and runs every test,
#              then runs the engine's concurrency tests under ThreadSanitizer
.PHONY: run test deps build build-test build-tsan bench clean format

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test
TSAN_DIR := build/tsan
# The engine's concurrency tests: every job, the scan sessions, the free-space
# monitor and whatever else names itself a job or concurrency test.
TSAN_FILTER := *Job*:*Concurrency*:DiskScannerSession.*:DiskInfoTests.Monitor*

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/Sources/tarnwick-cli/tarnwick scan "$$HOME"

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize
	cmake --build $(TEST_DIR) -j $(JOBS)

# Only the engine's test program is built here, so that CI's two cores suffice.
build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=ThreadSanitize
	cmake --build $(TSAN_DIR) -j $(JOBS) --target TarnwickCoreTests

test: build-test build-tsan
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSAN_DIR)/Tests/TarnwickCoreTests --gtest_filter='$(TSAN_FILTER)'

bench: build
	bench/run.sh

format:
	find Sources Tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
