# The commands of the README:
#   make run      installs what is missing, builds in Release and starts Tarnwick
#                 (the command-line scan of the home folder without a graphical session)
#   make test     installs what is missing, builds with sanitizers and runs every test headless
#   make install  builds in Release and installs under PREFIX (DESTDIR honoured)
.PHONY: run test deps build build-test bench clean format install

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

PREFIX ?= /usr/local

run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(RELEASE_DIR)/Sources/Tarnwick/tarnwick-app; \
	else \
	  echo "No graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): scanning your home folder with tarnwick instead."; \
	  exec $(RELEASE_DIR)/Sources/tarnwick-cli/tarnwick scan "$$HOME"; \
	fi

install: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize
	cmake --build $(TEST_DIR) -j $(JOBS)

# The application's tests run offscreen, each on its own session bus; no display is needed.
test: build-test
	cd $(TEST_DIR) && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	bench/run.sh

format:
	find Sources Tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
