# `make demo` and `make check` each install what is missing, build and run.
# In CI (CI=true) warnings are errors.

BUILD_DIR ?= build
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS := -G Ninja -DZORVA_WERROR=$(WERROR)

# The tests labelled "threads" start the worker thread or a thread of their own, or run the
# program, whose modpak loop downloads beside an extraction; the target threads_tests builds
# every one of them.
# Left out under ThreadSanitizer: these tests make every thread creation fail with a stack
# limit larger than the address space, and the sanitizer's runtime cannot start under it.
TSAN_EXCLUDED := ProgressWindowTest.AWorkerThatCannotStartIsReportedAndStartStaysUsable
TSAN_EXCLUDED := $(TSAN_EXCLUDED)|WindowedCheck.ACheckingThreadThatCannotStartLeavesTheCheckToTheMainThread
RUN_TSAN_TESTS := TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_DIR) --output-on-failure \
	-j2 -L threads -E '^($(TSAN_EXCLUDED))$$'

.PHONY: all setup configure build build-asan build-tsan check check-asan check-tsan demo bench lint \
	clean-room clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

build-asan: setup
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DZORVA_SANITIZE=ON -DZORVA_BENCHMARKS=OFF
	cmake --build $(ASAN_DIR)

build-tsan: setup
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DZORVA_TSAN=ON -DZORVA_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) --target threads_tests

check: build build-asan build-tsan
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j2
	$(RUN_TSAN_TESTS)

check-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j2

check-tsan: build-tsan
	$(RUN_TSAN_TESTS)

demo: build
	scripts/demo.sh $(BUILD_DIR)/zorvaupdater_cpp

bench: build
	scripts/bench.sh $(BUILD_DIR)

# clang-format over src/, tests/ and bench/, and clang-tidy over what of them the build tree
# compiles (tests/.clang-tidy narrows it for test code). clang-tidy reads the compile
# commands that configuring writes; nothing needs building.
lint: configure
	@scripts/setup.sh lint
	scripts/lint.sh $(BUILD_DIR)

clean-room:
	scripts/clean_room.sh

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(WINDOWS_DIR)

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
