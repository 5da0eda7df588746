# `make demo` and `make check` each install what is missing, build and run.
# In CI (CI=true) warnings are errors.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS := -G Ninja -DZORVA_WERROR=$(WERROR)

.PHONY: all setup build build-asan check check-asan demo bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

build-asan: setup
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DZORVA_SANITIZE=ON -DZORVA_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR)

check: build build-asan
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j2

check-asan: build-asan
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j2

demo: build
	scripts/demo.sh $(BUILD_DIR)/zorvaupdater_cpp

bench: build
	scripts/bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

# The Windows program, for maintainers: cross-built with mingw-w64 from vendored Debian
# sources (third_party/win-src) and tested under Wine.
WINDOWS_DIR ?= build-windows

.PHONY: windows check-windows

windows:
	@scripts/setup.sh windows
	WINDOWS_DIR=$(WINDOWS_DIR) scripts/windows/build.sh

check-windows:
	@scripts/setup.sh windows
	WINDOWS_DIR=$(WINDOWS_DIR) scripts/windows/check.sh
