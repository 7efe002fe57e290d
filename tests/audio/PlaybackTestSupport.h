// A fixture for the playback tests: a fresh engine record, sox-made wave
// projects, the main frame's posts captured in a queue that the test can pump,
// and every play-control hook and wait restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/devices/AudioEngine.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "audio/devices/WaveOpen.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Progress.h"
#include "platform/os/files/Path.h"

namespace qortest {

// The memory of an output unit prepared by hand for RenderOutputBlock calls: its two
// output buffers, one render buffer a track and the varispeed scratch.
struct HandUnitMemory {
    std::vector<uint8_t> data[2], tracks[kMaxUnitTracks], scratch;
};

// Prepares the unit by hand for RenderOutputBlock calls (no device): 16-bit blocks
// of `frames` frames and `channels` channels from the project's tracks, two output
// buffers, and track and varispeed buffers large enough for four times the block.
inline void PrepareHandUnit(AudioOutUnit* u, ProjektInfo* pi, int32_t frames, int32_t channels, uint32_t playFlags,
                            HandUnitMemory* mem) {
    u->pu_Project = pi;
    u->pu_SourceKind = 1;
    u->pu_Frames = frames;
    u->pu_Format = 0;
    u->pu_Bits = 16;
    u->pu_BytesPerSample = 2;
    u->pu_Channels = channels;
    u->pu_FirstTrack = 0;
    u->pu_EndTrack = pi->pi_Mode;
    u->pu_BufferCount = 2;
    u->pu_BufferBytes = frames * 2 * channels;
    u->pu_CurrentBuffer = -1;
    u->pu_ReadPosition = -1;
    u->pu_PlayFlags = playFlags;
    u->pu_DeviceNumber = -1;
    const size_t big = static_cast<size_t>(4 * frames + 8) * 8 + 64;
    u->pu_TrackBufferBytes = u->pu_VarispeedBufferBytes = static_cast<int32_t>(big);
    for (int i = 0; i < 2; ++i) {
        mem->data[i].assign(static_cast<size_t>(2 * u->pu_BufferBytes + 64), 0);
        u->pu_Data[i] = mem->data[i].data();
    }
    for (int t = 0; t < u->pu_EndTrack; ++t) {
        mem->tracks[t].assign(big, 0);
        u->pu_TrackBuffers[t] = mem->tracks[t].data();
    }
    mem->scratch.assign(big, 0);
    u->pu_VarispeedBuffer = mem->scratch.data();
}

struct PostedMessage {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
};

class PlaybackTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitAudioUnits();
        ResetPlaybackSpeed();
        AppHooks h;
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            std::lock_guard<std::mutex> lk(m_);
            shown.push_back(text);
            return IDOK;
        };
        h.postToMainWindow = [this](uint32_t msg, uintptr_t w, intptr_t l) {
            if (msg == WM_STATUS_TEXT) {
                delete[] reinterpret_cast<char*>(l);
                return true;
            }
            std::lock_guard<std::mutex> lk(m_);
            posted_.push_back(PostedMessage{msg, w, l});
            all.push_back(PostedMessage{msg, w, l});
            cv_.notify_all();
            return true;
        };
        h.hasMainWindow = [] { return true; };
        InstallAppHooks(h);
    }
    void TearDown() override {
        StopAudioEngineThreads();
        for (ProjektInfo* p : projects) DeleteProjekt(p);
        InstallAppHooks(AppHooks());
        GetAudioEngineHooks() = AudioEngineHooks();
        GetPlayServiceHooks() = PlayServiceHooks();
        GetPlaybackWaitHooks() = PlaybackWaitHooks();
        ResetPlaybackSpeed();
        NoPlayStartStopFades = 0;
        PlaybackActive = 0;
        EngineTest::TearDown();
    }
    // A sox-made WAV (synth arguments after the format) opened as a wave project.
    ProjektInfo* Open(const std::string& name, const std::string& format, const std::string& synth = "0.2 sine 300 sine 410") {
        const std::string local = dir.File(name);
        Shell("sox -n " + format + " '" + local + "' synth " + synth + " vol 0.6");
        ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(local));
        if (pi) projects.push_back(pi);
        return pi;
    }
    // Waits for the next message posted to the main frame (false after ms).
    bool NextPosted(PostedMessage* out, uint32_t ms) {
        std::unique_lock<std::mutex> lk(m_);
        if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return !posted_.empty(); })) return false;
        *out = posted_.front();
        posted_.pop_front();
        return true;
    }
    int CountPosted(uint32_t msg, uintptr_t wParam) {
        std::lock_guard<std::mutex> lk(m_);
        int n = 0;
        for (const PostedMessage& p : all) n += p.msg == msg && p.wParam == wParam;
        return n;
    }

    ScratchDir dir;
    std::vector<std::string> shown;
    std::vector<ProjektInfo*> projects;
    std::vector<PostedMessage> all;

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<PostedMessage> posted_;
};

}  // namespace qortest
