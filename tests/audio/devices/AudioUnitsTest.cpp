// The unit tables hold their start values from the program's start and after every
// InitAudioUnits, and a unit whose address someone holds is reset at once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordIo.h"
#include "audio/devices/IO_Interface.h"

namespace {

// The start values written field by field over a cleared record.
AudioOutUnit ClosedOut(int position) {
    AudioOutUnit u;
    std::memset(&u, 0, sizeof u);
    u.pu_DeviceNumber = -1;
    u.pu_PlayPosition = -1;
    u.pu_CursorPosition = -1;
    u.pu_OutputPosition = position;
    for (int b = 0; b < kMaxUnitBuffers; ++b) u.pu_AsioConsumed[b] = u.pu_AsioQueue[b] = -1;
    return u;
}

std::vector<uint8_t> ClosedIn(AudioInUnit* at) {
    std::vector<uint8_t> keep(sizeof(AudioInUnit));
    std::memcpy(keep.data(), at, sizeof *at);
    std::memset(at, 0, sizeof *at);
    at->ru_DeviceNumber = -1;
    InitRecordFillState(at);  // its list points into the unit itself
    std::vector<uint8_t> want(sizeof(AudioInUnit));
    std::memcpy(want.data(), at, sizeof *at);
    std::memcpy(at, keep.data(), sizeof *at);
    return want;
}

void ExpectStartValues(const char* when) {
    SCOPED_TRACE(when);
    const AudioOutUnit* out = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioOutUnit want = ClosedOut(i);
        ASSERT_EQ(std::memcmp(&out[i], &want, sizeof want), 0) << "output unit " << i;
    }
    AudioInUnit* in = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        ASSERT_EQ(std::memcmp(&in[i], ClosedIn(&in[i]).data(), sizeof(AudioInUnit)), 0) << "input unit " << i;
}

TEST(AudioUnits, TablesHoldTheirStartValuesAndHeldUnitsAreResetAtOnce) {
    // A fresh process: nobody has asked for the input units, so none is open.
    InitAudioUnits();
    EXPECT_TRUE(AudioInUnitsUntouched());
    CloseAllInputUnits();
    EXPECT_TRUE(AudioInUnitsUntouched());
    ExpectStartValues("first start");
    EXPECT_FALSE(AudioInUnitsUntouched());

    // Addresses taken before a restart see the start values right after it.
    AudioOutUnit* out = &GetAudioOutUnits()[5];
    AudioInUnit* in = &GetAudioInUnits()[3];
    out->pu_State = AOU_OPENED;
    out->pu_Latency = 33;
    out->pu_OutputPosition = 9;
    out->pu_AsioQueue[2] = 4;
    in->ru_DeviceNumber = 7;
    in->ru_Flags = 9;
    in->ru_FillCount[1] = 2;
    InitAudioUnits();
    const AudioOutUnit want = ClosedOut(5);
    EXPECT_EQ(std::memcmp(out, &want, sizeof want), 0);
    EXPECT_EQ(in->ru_DeviceNumber, -1);
    EXPECT_EQ(in->ru_Flags, 0u);
    EXPECT_EQ(in->ru_FillCount[1], -1);
    ExpectStartValues("restart");
}

}  // namespace
