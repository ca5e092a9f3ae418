# make run: build and fit the bundled example study; make test: build and run every test;
# make bench: the benchmarks (needs Google Benchmark); make test-sanitize: every test under
# AddressSanitizer and UndefinedBehaviorSanitizer; make fuzz: the fuzzer (fuzz/fuzz.mk).
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test test-sanitize bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/brantolex examples/dipper.inp $(BUILD)/dipper.out
	@echo "report written to $(BUILD)/dipper.out"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANTOLEX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target brantolex_bench
	./$(BUILD)/bench/brantolex_bench

clean:
	rm -rf $(BUILD) build-asan build-fuzz

-include fuzz/fuzz.mk
