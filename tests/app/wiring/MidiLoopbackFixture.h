// A started program whose MIDI output goes to one loopback port, playing to the null
// device: the tests read what the program sends through an input opened on that port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "audio/play/PlayControl.h"
#include "engine/Progress.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"

// Arrivals: a record with `in` (the input opened on the port, or null) that the test fills.
template <class Arrivals>
struct MidiLoopbackFixture : AppInstanceFixture {
    Arrivals arrivals;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::midi::ConfigurePorts(1, false);
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        ASSERT_TRUE(InitInstance(this->options));
        this->h.Advance(1100);  // the splash window closes
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        if (arrivals.in) {
            plat::midi::ResetIn(arrivals.in);
            plat::midi::CloseIn(arrivals.in);
        }
        AppInstanceFixture::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
    // The null device plays in real time; the window system's clock follows.
    template <class Done>
    bool RunUntil(Done done) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t followed = 0;
        while (!done()) {
            const auto real = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
            if (real > 20000) return false;
            if (real > followed) {
                this->h.Advance(real - followed);
                followed = real;
            }
            this->h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};
