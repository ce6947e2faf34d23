# Thin wrapper over CMake. `make demo` builds everything and runs the erase tool against the
# simulated control; `make test` builds and runs every test, also under the sanitizers.
JOBS ?= $(shell nproc)
CMAKE ?= cmake
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all build demo test test-plain test-asan test-tsan fuzz fuzz-long clean

all: build

build:
	$(CMAKE) -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build -j $(JOBS)

demo: build
	./examples/demo.sh

# The plain run comes last, so that its summary closes the output.
test: fuzz test-asan test-tsan test-plain

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=address,undefined
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

test-tsan:
	$(CMAKE) -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The fuzz targets, a short bounded run each (fuzz-long runs them for longer).
FUZZ_SECONDS ?= 20
fuzz:
	CXX=clang++ $(CMAKE) -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DZEM_FUZZ=ON
	$(CMAKE) --build build-fuzz -j $(JOBS)
	./fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

fuzz-long:
	$(MAKE) fuzz FUZZ_SECONDS=600

clean:
	rm -rf build build-asan build-tsan build-fuzz
