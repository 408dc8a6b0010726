# Front door: `make run` and `make test` set up what is missing, then build.
EXAMPLE ?= examples/shop
OUT ?= out

.PHONY: setup run test build clean fuzz

setup:
	@bash scripts/setup

build: setup
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAILVANE_TESTS=OFF >/dev/null
	@ninja -C build/release railvane

run: build
	@./build/release/railvane generate $(EXAMPLE) --out $(CURDIR)/$(OUT)/map
	@echo "artifacts are in $(OUT)/"

# The ThreadSanitizer build starts beside the first one at a lower priority:
# it takes the cores that the first build's links and its tests leave idle.
# Its output is kept in a log and shown only when it fails.
test: setup
	@cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAILVANE_SANITIZE=ON -DRAILVANE_WERROR=ON >/dev/null
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRAILVANE_TSAN=ON -DRAILVANE_WERROR=ON >/dev/null
	@nice -n 10 ninja -C build/tsan >build/tsan/ninja.out 2>&1 & tsan=$$!; \
	  trap 'kill $$tsan 2>/dev/null' EXIT INT TERM; \
	  ninja -C build/test && \
	  (cd build/test && ctest -j$$(nproc) --output-on-failure --timeout 400) || exit $$?; \
	  wait $$tsan || { cat build/tsan/ninja.out; exit 1; }
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest -L quick -E '^(format|viewer_.*)$$' -j$$(nproc) --output-on-failure --timeout 400

# Every fuzz target for FUZZ_SECONDS each (not part of `make test`).
FUZZ_SECONDS ?= 60
fuzz: setup
	@bash scripts/fuzz build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
