// Recording through the program's own start-up from the file source: the program
// started headless with a sox-made file as its input (QOR_AUDIO_IN) and the scratch
// folder as its record folder, the wait for the source's last frames, and the file a
// run recorded. The file source is chosen once a process (run one case a process).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordRun.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"

// The tear-down stops the program a test started and clears what the start set.
template <class Base = ::testing::Test>
class RecordFromFileFixture : public Base {
protected:
    void TearDown() override {
        if (started_) StopProgram();
        setenv("TMPDIR", "/tmp", 1);
        unsetenv("QOR_AUDIO_IN");
    }
    // Starts the program with the file `in` as its input; each run records into its
    // own folder (the default is one beside the program).
    bool StartRecordingFrom(const std::string& in) {
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        setenv("QOR_AUDIO_IN", ("file:" + in).c_str(), 1);
        if (!StartProgram("headless", nullptr, dir_.File("Qor8_E.ini"))) return false;
        started_ = true;
        GetSettings().RecordDirectory = plat::os::ToWindowsPath(dir_.Path());
        return true;
    }
    qortest::ScratchDir dir_;
    qortest::CrashLogCapture log_;
    bool started_ = false;
};

namespace qortest {

// The record folder (Windows form) and plain record settings: record buffers of 16384
// bytes, no punch, loop, float or take-file options, and no input monitoring (the units
// close when a run ends).
inline void UsePlainRecordSettings(const std::string& folder) {
    GetSettings().RecordDirectory = folder;
    EngineSettings& s = GetEngineSettings();
    s.RecordTransferBuffer = 16384;
    s.Flags = 0;
    s.Flags3 = 0;
    s.Flags4 &= ~(0x40u | 0x10000000u);
    RunFlags &= ~RUN_MONITOR_WANTED;
}

// Waits (60 s at most) until the unit's device has delivered `frames` frames; with
// `dispatch` the program's messages are handled meanwhile.
inline void WaitForInputFrames(AudioInUnit* u, int64_t frames, bool dispatch) {
    namespace pw = plat::win;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pw::MSG m;
    for (;;) {
        if (dispatch)
            while (pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE)) pw::DispatchMessage(&m);
        MmTime t{plat::audio::TIME_SAMPLES, 0};
        DLLwaveInGetPosition(u, u->ru_DeviceHandle, &t);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        if (t.value >= frames) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// The file (local form) behind a recorded wave project.
inline void RecordedFileOf(ProjektInfo* wave, std::string* local) {
    SampleInfo* si = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_TRUE(si && si->si_Extension);
    *local = plat::os::ToLocalPath(si->si_Extension->se_FileName);
}

}  // namespace qortest
