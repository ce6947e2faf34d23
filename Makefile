# Thin wrapper over CMake. `make demo` builds everything and runs the erase tool against the
# simulated control; `make test` builds and runs every test, also under the sanitizers.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

# The project's own builds treat warnings as errors; test-release builds as a packager does
# (plain Release, no -Werror) and checks the installed library from another program.
STRICT := -DZEM_WERROR=ON

.PHONY: all build demo test test-plain test-asan test-tsan test-release fuzz fuzz-long soak clean

all: build

build:
	$(CMAKE) -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT) -DZEM_BENCH=ON
	$(CMAKE) --build build -j $(JOBS)

demo: build
	./examples/demo.sh

# The plain run comes last, so that its summary closes the output.
test: fuzz test-asan test-tsan test-release test-plain

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) -DZEM_SANITIZE=address,undefined
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-tsan:
	$(CMAKE) -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) -DZEM_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-release:
	$(CMAKE) -S . -B build-release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-release -j $(JOBS)
	cd build-release && ctest --output-on-failure -j $(JOBS)
	./tests/install/check.sh build-release

# The fuzz targets, a short bounded run each (fuzz-long runs them for longer).
FUZZ_SECONDS ?= 20
# The short run takes a fixed seed (repeatable); the long one a random seed each time (0).
FUZZ_SEED ?= 1
fuzz:
	CXX=clang++ $(CMAKE) -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(STRICT) -DZEM_FUZZ=ON -DBUILD_TESTING=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)
	./fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_SEED)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=600 FUZZ_SEED=0

# The fault soak (not part of test): zem against zemsim losing bytes at random, for a time
# budget of SOAK_SECONDS, SOAK_JOBS runs at a time; prints the table of outcomes.
SOAK_SECONDS ?= 1200
SOAK_JOBS ?= $(shell n=$$(( $$(nproc) / 2 )); [ $$n -gt 8 ] && n=8; [ $$n -lt 1 ] && n=1; echo $$n)
soak: build
	python3 bench/soak.py --build build --seconds $(SOAK_SECONDS) --jobs $(SOAK_JOBS)

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
