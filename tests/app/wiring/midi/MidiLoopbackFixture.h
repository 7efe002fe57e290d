// A started program whose MIDI output goes to one loopback port, playing to the null
// device: the tests read what the program sends through an input opened on that port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "audio/play/PlayControl.h"
#include "engine/base/Progress.h"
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
};
