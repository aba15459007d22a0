# The commands of the README:
#   make run      installs what is missing, builds the two programs in Release and starts Tarnwick
#                 (the command-line scan of the home folder without a graphical session)
#   make test     installs what is missing, builds with sanitizers and runs every test headless,
#                 then runs the engine's concurrency tests under ThreadSanitizer
#   make install  builds the two programs in Release and installs under PREFIX (DESTDIR honoured)
#   make fuzz     builds the parsers' libFuzzer harnesses with clang and runs each
#                 for FUZZ_SECONDS (not part of `make test`)
.PHONY: run test deps build build-programs build-test build-tsan bench fuzz clean format install

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test
TSAN_DIR := build/tsan
# The engine's concurrency tests: every job, the scan sessions, the free-space
# monitor and whatever else names itself a job or concurrency test.
TSAN_FILTER := *Job*:*Concurrency*:DiskScannerSession.*:DiskInfoTests.Monitor*

deps:
	@scripts/install-deps.sh

# The whole Release tree, test programs and benchmarks included (`make bench`
# runs from it).
build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

PREFIX ?= /usr/local
# The two programs: what `run` starts and everything `install` installs.
PROGRAMS := tarnwick-app tarnwick-cli

build-programs: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(PROGRAMS)

run: build-programs
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(RELEASE_DIR)/Sources/Tarnwick/tarnwick-app; \
	else \
	  echo "No graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): scanning your home folder with tarnwick instead."; \
	  exec $(RELEASE_DIR)/Sources/tarnwick-cli/tarnwick scan "$$HOME"; \
	fi

install: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target $(PROGRAMS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize
	cmake --build $(TEST_DIR) -j $(JOBS)

# Only the engine's concurrency tests are built here (a program of the test
# files that declare them), so that CI's two cores suffice.
build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=ThreadSanitize
	cmake --build $(TSAN_DIR) -j $(JOBS) --target TarnwickConcurrencyTests

# The application's tests run offscreen, each on its own session bus; no display is needed.
test: build-test build-tsan
	cd $(TEST_DIR) && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j $(JOBS) --timeout 600
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  $(TSAN_DIR)/Tests/TarnwickConcurrencyTests --gtest_filter='$(TSAN_FILTER)'

bench: build
	bench/run.sh
	bench/app_stall.sh
	bench/window_stall.sh

FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 20
FUZZERS := snapshot settings history query command_line mountinfo directory_records property_list

# Each harness starts from its seeds in fuzz/corpus/<name> and keeps what it
# finds in build/fuzz/corpus/<name>; a crash stops the run and leaves its input
# in build/fuzz/findings/.
fuzz:
	CXX=clang++ cmake -S fuzz -B $(FUZZ_DIR) -G Ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@mkdir -p $(FUZZ_DIR)/findings
	@for name in $(FUZZERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$name; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/findings/$$name- \
	    $(FUZZ_DIR)/corpus/$$name fuzz/corpus/$$name 2>$(FUZZ_DIR)/$$name.log \
	    || { tail -40 $(FUZZ_DIR)/$$name.log; exit 1; }; \
	  grep -E "stat::number_of_executed_units" $(FUZZ_DIR)/$$name.log; \
	done

format:
	find Sources Tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
