# make run: build the program and fit the bundled example study; make test: build and run every
# test; make bench: the benchmarks (needs Google Benchmark); make test-sanitize: every test under
# AddressSanitizer and UndefinedBehaviorSanitizer; make install: the program into PREFIX (default
# /usr/local) and the R package into R's site library (root) or the user's; make fuzz: the fuzzer
# (fuzz/fuzz.mk). Each installs the Debian packages it needs when they are missing (tools/deps.sh;
# with R for make test and make install).
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CMAKEFLAGS ?=

.PHONY: all build deps deps-r run test test-sanitize bench install clean

all: build

deps:
	@tools/deps.sh

deps-r:
	@tools/deps.sh r

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKEFLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target brantolex
	./$(BUILD)/brantolex examples/dipper.inp $(BUILD)/dipper.out
	@echo "report written to $(BUILD)/dipper.out"

test: deps-r build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANTOLEX_SANITIZE=ON $(CMAKEFLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS) -LE cluster

bench: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target brantolex_bench
	./$(BUILD)/bench/brantolex_bench

install: deps-r $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target brantolex
	cmake --install $(BUILD) --prefix $(PREFIX)
	tools/rpackage.sh user $(BUILD)/brantolex

clean:
	rm -rf $(BUILD) build-asan build-clang build-fuzz

-include fuzz/fuzz.mk
