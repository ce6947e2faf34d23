# SPDX-License-Identifier: Apache-2.0
# Thin wrapper over CMake. Each target first installs the Debian packages the machine lacks
# (tools/install-deps). `make demo` builds the programs the demo runs and runs the erase tool
# against the simulated control; `make test` builds and runs every test, also under the
# sanitizers, and checks the install and the Debian package.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)
DEPS := ./tools/install-deps

# The project's own builds treat warnings as errors.
STRICT := -DZEM_WERROR=ON

# The steps run one after another, also under make -j; JOBS is what builds in parallel.
.NOTPARALLEL:
.PHONY: all build demo test test-plain test-asan test-tsan test-release fuzz fuzz-long deb \
        clean deps-build deps-test deps-deb

all: build

deps-build:
	@$(DEPS) build
deps-test:
	@$(DEPS) test
deps-deb:
	@$(DEPS) deb

# The developer's build (build/): every test and the benchmarks, with debug information.
CONFIGURE_BUILD := $(CMAKE) -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                   $(STRICT) -DZEM_BENCH=ON

build: deps-build
	$(CONFIGURE_BUILD)
	$(CMAKE) --build build -j $(JOBS)

# The demo builds in build/ only the programs it starts.
DEMO_PROGRAMS := veldwipe zemsim
demo: deps-build
	$(CONFIGURE_BUILD)
	$(CMAKE) --build build -j $(JOBS) --target $(DEMO_PROGRAMS)
	./examples/demo.sh

# Each configuration is built once: the fuzz targets (clang), AddressSanitizer with UBSan,
# ThreadSanitizer, and Release, which also builds the benchmarks and checks the install and the
# Debian package. The Release tests run last, so that their summary closes the output.
test: deps-test fuzz test-asan test-tsan test-release

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: deps-test
	$(CMAKE) -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) -DZEM_SANITIZE=address,undefined
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-tsan: deps-test
	$(CMAKE) -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) -DZEM_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The Release build a packager makes (-O3; here with warnings as errors, so that a packager's
# build shows none), laid out for /usr as the Debian package is.
test-release: deps-test
	$(CMAKE) -S . -B build-release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(STRICT) \
	    -DCMAKE_INSTALL_PREFIX=/usr -DZEM_BENCH=ON
	$(CMAKE) --build build-release -j $(JOBS)
	./tests/install/check.sh build-release
	./tests/install/check-deb.sh build-release
	cd build-release && ctest --output-on-failure -j $(JOBS)

# The Debian package, built as a packager builds it (Release, no tests): build-deb/zem_*.deb.
deb: deps-deb
	$(CMAKE) -S . -B build-deb $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr
	$(CMAKE) --build build-deb -j $(JOBS)
	cd build-deb && cpack -G DEB

# The fuzz targets, a short bounded run each (fuzz-long runs them for longer). Only the fuzz
# programs are built in build-fuzz.
FUZZ_SECONDS ?= 20
# The short run takes a fixed seed (repeatable); the long one a random seed each time (0).
FUZZ_SEED ?= 1
FUZZ_TARGETS := $(notdir $(basename $(wildcard fuzz/*_fuzz.cpp)))
fuzz: deps-test
	CXX=clang++ $(CMAKE) -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) \
	    -DZEM_FUZZ=ON -DBUILD_TESTING=OFF -DZEM_MANPAGES=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	./fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_SEED)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=600 FUZZ_SEED=0

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz build-deb
