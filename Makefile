# Thin wrapper around CMake: `make run`, `make test`, `make bench`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-asan fuzz bench clean screenshots

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# With a display the application opens the demo in its window; without one the demo
# plays once and the application's window with the demo opened is written to a PNG.
run: build
	@bash scripts/make-demo.sh $(BUILD)/demo
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/Qor8_E $(BUILD)/demo/demo.wav; else \
	  $(BUILD)/Qor8_E --display=headless --play $(BUILD)/demo/demo.wav && \
	  $(BUILD)/Qor8_E --display=headless --screenshot=$(BUILD)/demo/window.png $(BUILD)/demo/demo.wav && \
	  echo "No display: the demo played once; the application window is in $(BUILD)/demo/window.png"; fi

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The file readers under libFuzzer with ASan/UBSan, each for a bounded time.
fuzz: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) bash scripts/fuzz.sh $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || true; done
	@for s in bench/*_peers.py bench/*.sh; do echo "== $$s"; "$$s" $(BUILD)-bench || true; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BUILD)-bench

# Renders every window of the engine headless to PNG files for review (not part of CI).
SHOTS ?= $(BUILD)/screenshots
screenshots: build
	@mkdir -p $(SHOTS)
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='ScreenshotsTest.*:SyncDialogTest.*:BounceDialogTest.*:CrashGuardDialog.ProjectList*:TimeDisplayTest.*:ProjectWindowTest.Screenshot*:ArrangementWindowTest.*:ArrangementMouseTest.Screenshot*:AudioPatternSearchTest.*:BarsFixture.ToolbarShots*:ShellFixture.TheSplash*:OptionsDialogTest.EachCommandOpensItsPageWithThePageBar:InfoShell.Screenshot*:EditCommandsEndToEndTest.*:HeadMetersTest.*:CrossfadeEditorTest.Cancel*:CrossfadeEditorTest.Asymmetric*:ObjectCmdsTakesTest.Screenshot*:ObjectEditorTest.Screenshot*:ObjectEditorSlotsTest.PanSettings*:ObjectSlotsRoutingTest.TheOutputPopup*' >/dev/null
	@for t in 'RecordDialogFixture.Screenshot*' 'Formats/WaveInCapsFromRecordDialog.*/Cd16' 'Recorders/CdWriteOptionsTest.*/Fast' 'RecordRun.RecordCommandKeepTakeAndSaveReload' 'TrackMenusEndToEndTest.*'; do QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter="$$t" >/dev/null || exit 1; done
	@$(BUILD)/Qor8_E --display=headless --gallery=controls --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/Qor8_E --display=headless --gallery=skin --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/Qor8_E --display=headless --gallery=skins --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/Qor8_E --display=headless --gallery=lists --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/Qor8_E --display=headless --gallery=heads --snapshot=$(abspath $(SHOTS))
	@for g in older freehand; do $(BUILD)/Qor8_E --display=headless --gallery=$$g --snapshot=$(abspath $(SHOTS)) || exit 1; done
	@$(BUILD)/Qor8_E --display=headless --settings=$(abspath $(SHOTS))/mainframe.ini --screenshot=$(abspath $(SHOTS))/mainframe.png
	@sox -q -r 44100 -c 2 -b 16 -n $(abspath $(SHOTS))/project.wav synth 1 sine 440 && $(BUILD)/Qor8_E --display=headless --settings=$(abspath $(SHOTS))/mainframe-project.ini --screenshot=$(abspath $(SHOTS))/mainframe-project.png $(abspath $(SHOTS))/project.wav /REGION:1000,20000 /ZOOM:0,30000
	@echo "Screenshots in $(SHOTS):" && ls $(SHOTS)
