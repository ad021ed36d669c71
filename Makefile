# Quorvel: `make demo` builds, installs and shows the plug-in; `make test` runs every test.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
PREFIX_VST3 ?= $(HOME)/.vst3
PREFIX_LV2 ?= $(HOME)/.lv2
PREFIX_BIN ?= $(HOME)/.local/bin
DEMO_DIR ?= $(abspath $(BUILD_DIR))/demo
ARTEFACTS = $(BUILD_DIR)/Quorvel_artefacts/$(BUILD_TYPE)

.PHONY: deps configure build demo install package test sanitize fuzz bench soak snapshot clean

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
	@cp $(BUILD_DIR)/quorvel-render $(PREFIX_BIN)/quorvel-render
	@echo "Installed:"
	@echo "  VST3        $(PREFIX_VST3)/Quorvel.vst3"
	@echo "  LV2         $(PREFIX_LV2)/Quorvel.lv2"
	@echo "  Standalone  $(PREFIX_BIN)/quorvel"
	@echo "  Renderer    $(PREFIX_BIN)/quorvel-render"

demo: install
	@echo
	@echo "The installed VST3, as a host sees it:"
	@$(BUILD_DIR)/quorvel-host info $(PREFIX_VST3)/Quorvel.vst3
	@echo
	@echo "A few plucks through the installed renderer (ping-pong, Tape):"
	@mkdir -p $(DEMO_DIR)
	@$(PREFIX_BIN)/quorvel-render --generate-plucks $(DEMO_DIR)/plucks.wav
	@$(PREFIX_BIN)/quorvel-render $(DEMO_DIR)/plucks.wav $(DEMO_DIR)/plucks-quorvel.wav --set pingPong=on --set mix=50
	@echo "Listen: $(DEMO_DIR)/plucks-quorvel.wav (dry input: $(DEMO_DIR)/plucks.wav)"

# A Debian package of the plug-ins, the Standalone and the renderer, in $(BUILD_DIR).
package: build
	@cd $(BUILD_DIR) && cpack -G DEB >/dev/null
	@echo "Package: $$(ls $(BUILD_DIR)/quorvel_*.deb)"

# The Release tests, then the sanitizer and fuzzing runs when clang is present.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --timeout 900
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) --no-print-directory sanitize; \
	 else echo "test: clang++ not found, sanitizer runs skipped"; fi
	@echo "test: all passed"

# Loader fuzzing (ASan + UBSan, build-asan) and the concurrent-load test (TSan, build-tsan).
sanitize: deps
	@JOBS=$(JOBS) bash scripts/sanitize.sh

# A long fuzzing campaign on the saved-state loader alone (ASan + UBSan, build-asan), outside
# `make test`: FUZZ_SECONDS of fuzzing, an hour by default. The corpus grows from run to run.
FUZZ_SECONDS ?= 3600
fuzz: deps
	@JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/sanitize.sh fuzz

bench: build
	@$(BUILD_DIR)/bench/QuorvelBench

# The built VST3 through a long hostile session: SOAK_SECONDS of audio (10 minutes by default),
# a fresh seed each run unless SOAK_SEED is given.
SOAK_SECONDS ?= 600
soak: build
	@$(BUILD_DIR)/quorvel-soak $(ARTEFACTS)/VST3/Quorvel.vst3 --seconds $(SOAK_SECONDS) $(if $(SOAK_SEED),--seed $(SOAK_SEED))

# The editor's pictures in docs/, drawn headless on a fresh plug-in; the EQ view's with three
# bands on and a generated signal played through the plug-in, so its spectrum is real.
EQ_VIEW_BANDS = --set pre1On=1 --set pre1Type=3 --set pre1Freq=70 --set pre1Slope=2 \
	--set pre2On=1 --set pre2Type=0 --set pre2Freq=900 --set pre2Gain=4 --set pre2Q=1.2 \
	--set pre3On=1 --set pre3Type=2 --set pre3Freq=7000 --set pre3Gain=-5 --set pre3Q=0.7071

snapshot: build
	@$(BUILD_DIR)/quorvel-snapshot docs/editor.png
	@$(BUILD_DIR)/quorvel-snapshot docs/eq-view.png --view pre $(EQ_VIEW_BANDS) --signal 3

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan
