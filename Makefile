# Thin wrapper around CMake: `make run`, `make test`, `make test-asan`, `make fuzz`, `make bench`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= $(ASAN_BUILD)
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
# The sanitizer tree: clang, ASan/UBSan at -O1 -g1; it builds the tests and the fuzz targets.
ASAN_CONFIG = CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQOR_SANITIZE=ON -DQOR_BUILD_FUZZ=ON $(CMAKE_FLAGS) >/dev/null

.PHONY: all deps configure build build-all check run test test-asan build-asan check-asan fuzz bench clean screenshots

all: build

deps:
	@bash scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

# The program and what it needs at run time (skins, resources), not the tests.
build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target Qor8_E

# Everything: the program, its tools and every test suite.
build-all: configure
	@cmake --build $(BUILD) -j $(JOBS)

# With a display the application opens the demo in its window; without one the demo
# plays once and the application's window with the demo opened is written to a PNG.
run: build
	@bash scripts/make-demo.sh $(BUILD)/demo
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(BUILD)/Qor8_E $(BUILD)/demo/demo.wav; else \
	  $(BUILD)/Qor8_E --display=headless --play $(BUILD)/demo/demo.wav && \
	  $(BUILD)/Qor8_E --display=headless --screenshot=$(BUILD)/demo/window.png $(BUILD)/demo/demo.wav && \
	  echo "No display: the demo played once; the application window is in $(BUILD)/demo/window.png"; fi

# The tests of a built tree (check: Release, check-asan: the sanitizer tree). The window
# and device tests run against real time on a shared machine: a test that fails is run
# once more, and only a second failure fails the run (both outputs are printed).
# Their scratch files go to a RAM file system where there is one with room
# (scripts/with-test-tmpdir.sh): on a disk file system, creating, renaming and deleting
# them was most of the tests' system time.
# A test that passed only on its retry is named at the end of the run (from CTest's log,
# scripts/test-log.sh): each is a race or a wait to mend, not noise to forget.
CTEST_RETRY := --repeat until-pass:2
TEST_TMPDIR := bash scripts/with-test-tmpdir.sh
RETRIED = bash scripts/test-log.sh retried
check:
	@rc=0; $(TEST_TMPDIR) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300 $(CTEST_RETRY) || rc=$$?; \
	  $(RETRIED) $(BUILD); exit $$rc

test: build-all
	@$(MAKE) --no-print-directory check

build-asan: deps
	@$(ASAN_CONFIG)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Each test is a process of its own: an allocation keeps a stack of 10 frames (the
# default 30 costs every test's start-up; reports still name the caller's caller), and
# freed memory waits in a 32 MB quarantine before reuse (the default 256 MB makes each
# process touch that much fresh memory; a use after free within the test's working set
# is still caught).
# The libraries the program opens by name that hold thread-local variables (libjpeg,
# and libasound where the machine has an ALSA sequencer or sound cards) are loaded with
# the process: opened later, their variables land in dynamic TLS, which this leak
# checker cannot walk in a thread still running at exit (it stops with "Tracer caught
# signal 11").
SANITIZER_PRELOAD := $(shell /sbin/ldconfig -p 2>/dev/null | awk -v arch=/$$(gcc -print-multiarch 2>/dev/null)/ \
  '($$1 == "libjpeg.so.62" || $$1 == "libasound.so.2") && index($$NF, arch) && !seen[$$1]++ { p = p (p ? ":" : "") $$NF } END { print p }')
check-asan:
	@rc=0; LD_PRELOAD=$(SANITIZER_PRELOAD) ASAN_OPTIONS=detect_leaks=1:malloc_context_size=10:quarantine_size_mb=32 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(TEST_TMPDIR) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 600 $(CTEST_RETRY) || rc=$$?; \
	  $(RETRIED) $(ASAN_BUILD); exit $$rc

test-asan: build-asan
	@$(MAKE) --no-print-directory check-asan

# The control-surface panel library's suite under the thread sanitizer, in a tree of
# its own (the library and its suite alone): its MIDI-thread case meets the program's
# thread inside the library. Not part of CI.
TSAN_BUILD ?= build-tsan
.PHONY: test-tsan-panel
test-tsan-panel: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=-fsanitize=thread \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_panel
	@TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/test_panel --gtest_brief=1

# The file readers under libFuzzer with ASan/UBSan, each for a bounded time; the fuzz
# targets are built in the sanitizer tree.
fuzz: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) bash scripts/fuzz.sh $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do [ -x "$$b" ] && "$$b" || true; done
	@for s in bench/*_peers.py bench/*.sh; do echo "== $$s"; "$$s" $(BUILD)-bench || true; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BUILD)-bench
	rm -rf $(TSAN_BUILD)

# Renders every window of the engine headless to PNG files for review (not part of CI).
SHOTS ?= $(BUILD)/screenshots
screenshots: build-all
	@mkdir -p $(SHOTS)
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='ScreenshotsTest.*:SyncDialogTest.*:BounceDialogTest.*:CrashGuardDialog.ProjectList*:TimeDisplayTest.*:ProjectWindowTest.Screenshot*:ArrangementWindowTest.*:ArrangementMouseTest.Screenshot*:AudioPatternSearchTest.*:BarsFixture.ToolbarShots*:ShellFixture.TheSplash*:OptionsDialogTest.EachCommandOpensItsPageWithThePageBar:InfoShell.Screenshot*:EditCommandsEndToEndTest.*:HeadMetersTest.*:CrossfadeEditorTest.Cancel*:CrossfadeEditorTest.Asymmetric*:ObjectCmdsTakesTest.Screenshot*:ObjectEditorTest.Screenshot*:ObjectEditorSlotsTest.PanSettings*:ParaEqTest.ObjectEditors*:GraphEqTest.TheOfflineEffects*:ObjectCurveViewTest.NameClicks*:ObjectSlotsRoutingTest.TheOutputPopup*:ProcessingDialogs.Screenshots:ProcessingDialogs.FadePreview*:Dsp7Dialog.*:ProjectDialogsTest.Screenshot*:WaveGeneratorTest.TheFile*:SmpteGeneratorTest.ToolsSmpte*:MidiFileTest.*:ProjectInformationTest.Screenshot*:LinkProjectsTest.*:EchoOffline.Screenshot*:DynamicsOffline.Screenshot*:DynamicsObjectEditorTest.TrackDynamics*:StereoEnhancerRun.TheEditorIsDrawn:ConvolutionOffline.PresetsListCancel*:AnalysisWindowTest.*:OsciWindowTest.TheMenuActs*:OsciWindowTest.ValueBoxes*:NoiseReductionOffline.OfflineEffects*:NoiseReductionOffline.DialogPresets*:DitherDialogTest.*:FormatImportTest.*:CdCommandsTest.MakeCd*:CdCommandsTest.TheManager*:ExportDialogsTest.*:NewInstrumentTest.StoredChoices*:DenoiserEditor.CapturedPrint*:ElasticEditorWindowTest.TheObjectCommand*:ElasticEditorWindowTest.DirectMode*:SpectralDialogs.FftFilterPreset*:SpectralDialogs.FftFilterAdvanced*:SpectralDialogs.DehisserDialog*:MidiInputEndToEnd.TheController*:VideoWindowTest.*:CdImportTest.LoadAudio*:CdImportTest.TheDriveDialogs*:CdDiscDialogsTest.*:MultibandDynamicsRun.TheEditorIsDrawn' >/dev/null
	@for t in 'RecordDialogFixture.Screenshot*' 'Formats/WaveInCapsFromRecordDialog.*/Cd16' 'Recorders/CdWriteOptionsTest.*/Fast' 'RecordRun.RecordCommandKeepTakeAndSaveReload' 'TrackMenusEndToEndTest.*' 'TrackInfoEndToEndTest.*' 'DrawModePageTest.TheDefault*' 'ColorSetupTest.Picked*'; do QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter="$$t" >/dev/null || exit 1; done
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='ManagerWindowTest.Screenshot*:MixerWindowTest.TheMixer*:MixerWindowTest.HidingTheAux*:MixerWindowTest.TheInsert*:MixerWindowTest.TheStripSwitches*:MixerWindowTest.TheEqAndDelayRightClicks*:MixerWindowTest.Resizing*:MixerWindowTest.Snapshot*:MixerWindowTest.Transport*:MixerWindowTest.TheConsoles*:MixerWindowTest.EffectRoutingOfTheMaster*:SurroundPannerTest.TheMenu*:SurroundPannerTest.AStereo*:SurroundPannerTest.PanSetup*:FileBrowserTest.Screenshot*:HousekeepingOptions.*:DeleteProjectTest.*:RemoveUnusedTest.*:CollectFilesTest.*:ImportFormatTest.RateOffset*:ImportFormatTest.SaveInNewFormat*:SysExEditorTest.BlocksThroughTheDialog' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='SpectralEditorApp.APreset*:SpectralEditorApp.ACurveDrawn*:SpectralEditorApp.TheVocoderHears*:SpectralEditorApp.TheFrame*:SpectralEditorApp.TheZoomed*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='RoomAmpApp.TheAmplifierEdited*:RoomAmpApp.TheRoomSimulatorEdited*:RoomAmpApp.TheRoomSimulatorOnASurround*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='RoomAmpApp.TheRoomSimulatorGraph*:RoomSimDialogApp.TheOfflineRoomSimulation*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_midi --gtest_filter='QuantOptionsDialogTest.*:MidiEditorOptionsTest.*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='MidiEditorWindowTest.*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='MidiEditorLiveInputTest.*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='TempoWizardRun.TheWizardLocks*:ControlPanelEndToEnd.TheSetupDialog*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='TimeStretchRun.Screenshot*:TempoPitchEditorRun.AutomationCaptionAndScreenshot:ChangeSampleRateEndToEnd.NewRateEqualsSoxVeryHighQuality' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='BatchProcessingTest.*:FtpDownloadTest.Connect*:SpeakerSetupDialogTest.*:CdTextEditorTest.TextsTyped*' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='MsgBarFixture.*:CdCommandsTest.TheListInput*:AdvancedDynamicsEditorTest.TheEngine*:AdvancedDynamicsEditorTest.Handles*:AdvancedDynamicsEditorTest.ARightClicked*:DynamicsEditorFixture.TheEditorIsDrawn:ElasticEditorFixture.DetectionDialogShowsTheObjectAndItsProgress' >/dev/null
	@QOR_SCREENSHOT_DIR=$(abspath $(SHOTS)) $(BUILD)/test_app --gtest_filter='SurroundFXSubFormTest.*:DynamicsSurroundStrip.*' >/dev/null
	@$(BUILD)/qor_gallery --display=headless --gallery=controls --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/qor_gallery --display=headless --gallery=skin --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/qor_gallery --display=headless --gallery=skins --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/qor_gallery --display=headless --gallery=lists --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/qor_gallery --display=headless --gallery=internet --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/qor_gallery --display=headless --gallery=heads --snapshot=$(abspath $(SHOTS))
	@for g in older freehand spectral; do $(BUILD)/qor_gallery --display=headless --gallery=$$g --snapshot=$(abspath $(SHOTS)) || exit 1; done
	@$(BUILD)/qor_gallery --display=headless --gallery=midi-editor --snapshot=$(abspath $(SHOTS))
	@$(BUILD)/Qor8_E --display=headless --settings=$(abspath $(SHOTS))/mainframe.ini --screenshot=$(abspath $(SHOTS))/mainframe.png
	@sox -q -r 44100 -c 2 -b 16 -n $(abspath $(SHOTS))/project.wav synth 1 sine 440 && $(BUILD)/Qor8_E --display=headless --settings=$(abspath $(SHOTS))/mainframe-project.ini --screenshot=$(abspath $(SHOTS))/mainframe-project.png $(abspath $(SHOTS))/project.wav /REGION:1000,20000 /ZOOM:0,30000
	@echo "Screenshots in $(SHOTS):" && ls $(SHOTS)
