# Two entry points: `make run` and `make test`. Both install what is
# missing, configure and build first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps configure build clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/src/app/quellvar ]; then \
		exec $(BUILD_DIR)/src/app/quellvar; \
	else \
		echo "The window is not built yet."; \
	fi

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)


clean:
	rm -rf $(BUILD_DIR)
