# make fuzz: builds the fuzzer (clang++, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs it for FUZZ_SECONDS seconds (default 600), for example
#     FUZZ_SECONDS=1800 make fuzz
# Its corpus grows in build-fuzz/corpus from the seeds (fuzz/seeds: the tests' scripts, examples/
# and fuzz/scripts/, rebuilt by fuzz/makeseeds.py) and the kept regression cases
# (fuzz/regressions). The fuzzing build lowers the size bounds of src/core/limits.h, so that
# every input runs well within the time limit.
# A finding is written to build-fuzz/findings/; once its cause is fixed, keep it under
# fuzz/regressions/, where tests/e2e/regressions_test.cpp runs it with every test run.
# make fuzz-cli runs the second target the same way: a command line and a script through the whole
# program, the exports included (fuzz_cli.cpp), from the seeds in fuzz/cli-seeds, with its corpus
# in build-fuzz/cli-corpus; a finding that changed an input names it.
# Needs clang and libclang-rt-14-dev (Debian).
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600
# AddressSanitizer keeps freed memory in quarantine (256 MB by default), which with the tables of
# thousands of runs grows the process towards the memory limit; 64 MB still catches late reuse.
FUZZ_ASAN := quarantine_size_mb=64
# The figure library's font caches live as long as the process, by design: not leaks of ours.
FUZZ_LSAN := suppressions=$(CURDIR)/tests/lsan.supp
FUZZ_FLAGS := -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=8192 \
              -dict=fuzz/brantolex.dict -print_final_stats=1

.PHONY: fuzz fuzz-build fuzz-cli

fuzz-build:
	CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(or $(JOBS),2)

fuzz: fuzz-build
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/findings
	ASAN_OPTIONS=$(FUZZ_ASAN) LSAN_OPTIONS=$(FUZZ_LSAN) ./$(FUZZ_BUILD)/fuzz_script $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/ $(FUZZ_BUILD)/corpus fuzz/seeds fuzz/regressions

# The command-line target runs each input with its scratch folder as the current folder: the
# findings' folder is named in full.
fuzz-cli: fuzz-build
	mkdir -p $(FUZZ_BUILD)/cli-corpus $(FUZZ_BUILD)/findings
	ASAN_OPTIONS=$(FUZZ_ASAN) LSAN_OPTIONS=$(FUZZ_LSAN) ./$(FUZZ_BUILD)/fuzz_cli $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/findings/ $(FUZZ_BUILD)/cli-corpus fuzz/cli-seeds
