# The two commands a newcomer needs: `make demo` and `make test`.
# Both install what they need first (scripts/deps is idempotent).

JOBS ?= 2
NATIVE  := build/native
ASAN    := build/asan
WINDOWS := build/windows
# setup.exe of a per-user product (SETUP_INSTALL_SCOPE=user), with only the
# tests of what differs in that scope.
WINDOWS_USER := build/windows-user
FUZZ    := build/fuzz
CMAKE_OPTIONS ?=

.PHONY: all deps build native asan windows windows-user test test-native test-asan test-windows bench fuzz demo release clean

all: build

deps:
	@scripts/deps

$(NATIVE)/CMakeCache.txt: | deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS)

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DSETUP_SANITIZE=ON $(CMAKE_OPTIONS)

$(WINDOWS)/CMakeCache.txt: | deps
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSETUP_NATIVE_BUILD_DIR=$(CURDIR)/$(NATIVE) $(CMAKE_OPTIONS)

$(WINDOWS_USER)/CMakeCache.txt: | deps
	cmake -S . -B $(WINDOWS_USER) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSETUP_NATIVE_BUILD_DIR=$(CURDIR)/$(NATIVE) -DSETUP_INSTALL_SCOPE=user $(CMAKE_OPTIONS)

native: $(NATIVE)/CMakeCache.txt
	cmake --build $(NATIVE) -j$(JOBS)

asan: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j$(JOBS)

windows: $(WINDOWS)/CMakeCache.txt
	cmake --build $(WINDOWS) -j$(JOBS)

windows-user: $(WINDOWS_USER)/CMakeCache.txt
	cmake --build $(WINDOWS_USER) -j$(JOBS)

build: native windows

test: test-native test-asan test-windows

test-native: native
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

test-asan: asan
	ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

# A fresh Wine prefix for every test run. Tests that share it hold a lock
# (see tests/CMakeLists.txt); the others run beside them. Wine and Xvfb on a
# busy machine now and then lose a run that has nothing to do with Setup, so a
# failed test runs once more, unless timing is its subject; the output ends
# with the tests that passed only at their second attempt (scripts/windows-tests).
# The per-user tree runs its few tests in a prefix of its own.
test-windows: windows windows-user native
	scripts/wine-run --fresh scripts/windows-tests $(WINDOWS) $(JOBS)
	scripts/wine-run --fresh --prefix $(WINDOWS_USER)/wineprefix scripts/windows-tests $(WINDOWS_USER) $(JOBS)

# Native bench_* programs, then the scripts that run Windows benchmarks under Wine.
bench: native windows
	@for b in $(NATIVE)/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$(basename $$b)"; "$$b" || exit 1; done
	@for s in bench/*.sh; do [ -f "$$s" ] || continue; echo "== $$(basename $$s .sh)"; bash "$$s" || exit 1; done

fuzz: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_FUZZ=ON $(CMAKE_OPTIONS)
	cmake --build $(FUZZ) -j$(JOBS)

demo: build
	scripts/demo

# setup.exe for a product of your own, in build/release/$(PRODUCT)/:
#   make release PRODUCT=Name HOST=setup.example.com PUBLIC_KEY=name.pub
#     [COMPANY=...] [COPYRIGHT=...] [SIGN_CERT=cert.pem SIGN_KEY=key.pem [TIMESTAMP_URL=...]]
#     [SCOPE=user]  (installs for the user who runs it, without elevation)
# scripts/release reads these settings (make passes them on) and checks them
# all before it builds.
release: | deps
	scripts/release

clean:
	rm -rf build
