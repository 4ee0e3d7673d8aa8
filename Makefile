# `make run` and `make test` do all set-up on a fresh Debian 12 machine, then run.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: run test setup deps ui sherpa build test-cpp test-ui clean

run: setup
	tools/run-demo.sh $(BUILD_DIR)

test: setup
	$(MAKE) --no-print-directory test-ui test-cpp

setup: deps ui sherpa build

deps:
	tools/setup/install-deps.sh

ui/node_modules/.package-lock.json: ui/package.json ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund

ui: ui/node_modules/.package-lock.json
	cd ui && npm run --silent build

# The speech recognizer's libraries (sherpa-onnx and ONNX Runtime) come as an npm package.
third_party/sherpa/node_modules/.package-lock.json: third_party/sherpa/package.json third_party/sherpa/package-lock.json
	cd third_party/sherpa && npm ci --no-audit --no-fund

sherpa: third_party/sherpa/node_modules/.package-lock.json

build:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-ui:
	cd ui && npm test --silent

test-cpp:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

clean:
	rm -rf $(BUILD_DIR) ui/dist
