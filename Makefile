# make run: build and fit the bundled example study; make test: build and run every test;
# make bench: the benchmarks (needs Google Benchmark).
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/brantolex examples/dipper.inp $(BUILD)/dipper.out
	@echo "report written to $(BUILD)/dipper.out"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target brantolex_bench
	./$(BUILD)/bench/brantolex_bench

clean:
	rm -rf $(BUILD)
