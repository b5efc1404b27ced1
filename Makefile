# ZARVE: the two commands a newcomer needs are `make run` and `make test`.
.PHONY: all setup build run test test-release test-asan test-tsan test-valgrind test-fuzz capture stills bench goldens format check-format clean

JOBS ?= $(shell nproc)

all: build

setup:
	@scripts/setup

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	./build/zarve

test: build test-release test-asan test-tsan test-valgrind test-fuzz

test-release:
	@ctest --preset release

test-asan: setup
	@cmake --preset asan-ubsan >/dev/null
	@cmake --build --preset asan-ubsan -j $(JOBS)
	@ctest --preset asan-ubsan

test-tsan: setup
	@scripts/check-tsan

test-valgrind: build
	@scripts/check-valgrind

test-fuzz: setup
	@scripts/fuzz-short

capture: build
	./build/zarve-capture --video build/zarve.mp4

stills: build
	@scripts/contact-sheet

bench: build
	@scripts/bench

# Rewrites tests/golden/show.digest from this build: for changes meant to alter the show.
goldens: build
	@scripts/update-goldens

# Formats every tracked C++ file with .clang-format; check-format only reports.
format: setup
	@scripts/check-format --fix

check-format: setup
	@scripts/check-format

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz
