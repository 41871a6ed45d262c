# Thin wrapper over scripts/: every target installs what it needs first.
.PHONY: setup frontend build run test format clean

setup:
	scripts/setup

# The page, built into frontend/dist before CMake configures: the program packs that tree.
frontend: setup
	cd frontend && npm run build

build: setup frontend
	cmake -S . -B build -G Ninja
	cmake --build build

# Runs the program against the devstack (started in the background, stopped afterwards).
run: build
	scripts/run

# Installs, builds from nothing and runs every test in the normal and sanitizer builds.
test: frontend
	scripts/test

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan
