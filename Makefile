# The two commands of the README. Both install what is missing, configure and build first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# The tree of `make test`: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, unoptimised (instrumented code builds twice as fast at -O0, and
# the suite's time goes mostly to Qt and SQLite, which are not instrumented), with line tables
# only, and without redzones around globals (registering the millions of them made each test
# process start in 1.8 s instead of 0.6), so that it builds and runs in CI's time, without the
# benchmarks.
SANITIZE_DIR ?= build-asan
SANITIZE_FLAGS := -O0 -g1 --param=asan-globals=0
# Leaks are reported (none is suppressed); undefined behaviour ends the run, except the reports
# inside Qt's headers listed in scripts/ubsan.supp. GCC 12's leak checker can read a bogus
# dynamic-TLS range of the main thread with this glibc and crash at exit ("Tracer caught signal
# 11"), so its tracking of dynamic TLS is off; stacks and static TLS are still scanned. The tests'
# network guard is preloaded ahead of the sanitizer runtime, which is then told not to insist on
# coming first.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:verify_asan_link_order=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/scripts/ubsan.supp \
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp

.PHONY: run test test-plain deps configure build configure-sanitize build-sanitize test-sanitize

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/shelvio

# The whole suite, under the sanitizers. Two cores cannot build and run it twice within CI's
# time, and the sanitizer tree finds what the optimised one does (GCC 12's coroutine faults are
# use-after-free reports there); `make test-plain` runs it in the optimised tree.
test: test-sanitize

test-plain: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

configure-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(SANITIZE_FLAGS)" \
		-DSHELVIO_SANITIZE=ON -DSHELVIO_BUILD_BENCH=OFF

build-sanitize: configure-sanitize
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

test-sanitize: build-sanitize
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)
