# Thin wrapper over scripts/: every target installs what it needs first.
.PHONY: setup build run test format clean

setup:
	scripts/setup

build: setup
	cmake -S . -B build -G Ninja
	cmake --build build

# Runs the program against the devstack (started in the background, stopped afterwards).
run: build
	scripts/run

# Installs, builds from nothing and runs every test in the normal and sanitizer builds.
test:
	scripts/test

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan
