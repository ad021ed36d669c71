# Quorvel: `make demo` builds, installs and shows the plug-in; `make test` runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PREFIX_VST3 ?= $(HOME)/.vst3
PREFIX_LV2 ?= $(HOME)/.lv2
PREFIX_BIN ?= $(HOME)/.local/bin
ARTEFACTS = $(BUILD_DIR)/Quorvel_artefacts/$(BUILD_TYPE)

.PHONY: deps configure build demo install test sanitize bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

install: build
	@mkdir -p $(PREFIX_VST3) $(PREFIX_LV2) $(PREFIX_BIN)
	@rm -rf $(PREFIX_VST3)/Quorvel.vst3 $(PREFIX_LV2)/Quorvel.lv2
	@cp -R $(ARTEFACTS)/VST3/Quorvel.vst3 $(PREFIX_VST3)/
	@cp -R $(ARTEFACTS)/LV2/Quorvel.lv2 $(PREFIX_LV2)/
	@cp $(ARTEFACTS)/Standalone/Quorvel $(PREFIX_BIN)/quorvel
	@echo "Installed:"
	@echo "  VST3        $(PREFIX_VST3)/Quorvel.vst3"
	@echo "  LV2         $(PREFIX_LV2)/Quorvel.lv2"
	@echo "  Standalone  $(PREFIX_BIN)/quorvel"

demo: install
	@echo
	@echo "The installed VST3, as a host sees it:"
	@$(BUILD_DIR)/quorvel-host info $(PREFIX_VST3)/Quorvel.vst3

# The Release tests, then the sanitizer and fuzzing runs when clang is present.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --timeout 900
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) --no-print-directory sanitize; \
	 else echo "test: clang++ not found, sanitizer runs skipped"; fi
	@echo "test: all passed"

# Loader fuzzing (ASan + UBSan, build-asan) and the concurrent-load test (TSan, build-tsan).
sanitize: deps
	@JOBS=$(JOBS) bash scripts/sanitize.sh

bench: build
	@$(BUILD_DIR)/bench/QuorvelBench

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan
