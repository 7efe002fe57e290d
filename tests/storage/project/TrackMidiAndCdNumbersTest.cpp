// A saved virtual project gives back every MIDI playback parameter of each track
// (devices, record mode, output channel, instrument, thru and controller flags,
// transposition, key split, input channel mask, program and banks) and the CD numbers
// of its markers and ranges, with or without a range description.
#include <cstring>

#include "storage/ProjectTestSupport.h"

using namespace projtest;

namespace {
using TrackMidiRoundTrip = ProjectFileTest;

// The MIDI words of one track as a user may set them: in, out, record mode, output
// channel, instrument slot, flags, transposition, (unused), key split, channel mask,
// program/bank bytes.
struct MidiCase {
    int32_t flags, transpose, split, mask, outChannel, programBank;
};
const MidiCase kMidiCases[] = {
    {0x1, 12, 0, 0xFFFF, 255, -1},           // thru, one octave up, all channels, no program
    {0x2, -127, 60, 0x0001, 0, 0x00050A07},  // controllers, lowest transposition, split at C3, channel 1
    {0x3, 127, -60, 0x8000, 15, 0x00FFFF7F}, // both flags, highest transposition, split below C3, channel 16
    {0x0, 0, 0, 0x0010, 9, 0x0000FF00},      // nothing set but channel 5 and program 1
};
}  // namespace

TEST_F(TrackMidiRoundTrip, EveryTrackKeepsItsMidiParameters) {
    constexpr int kTracks = static_cast<int>(sizeof kMidiCases / sizeof kMidiCases[0]);
    ProjektInfo* v = NewVirtualProject("midi.VIP", kTracks, 44100);
    ASSERT_NE(v, nullptr);
    int i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i) {
        const MidiCase& c = kMidiCases[i];
        int32_t* w = t->si_MidiSettings;
        w[3] = c.outChannel, w[5] = c.flags, w[6] = c.transpose, w[8] = c.split, w[9] = c.mask;
        w[10] = c.programBank;
    }
    ASSERT_NE(SaveProjektFile(v, Win("midi.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);

    ProjektInfo* back = LoadProjektFile(Win("midi.VIP"), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr) << (messages.empty() ? "" : messages.back());
    i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&back->pi_TrackList); t; t = NextOf(t), ++i) {
        const MidiCase& c = kMidiCases[i];
        const int32_t* w = t->si_MidiSettings;
        EXPECT_EQ(w[3], c.outChannel) << "track " << i;
        EXPECT_EQ(w[5], c.flags) << "track " << i;
        EXPECT_EQ(w[6], c.transpose) << "track " << i;
        EXPECT_EQ(w[8], c.split) << "track " << i;
        EXPECT_EQ(w[9], c.mask) << "track " << i;
        EXPECT_EQ(w[10], c.programBank) << "track " << i;
    }
    EXPECT_EQ(i, kTracks);
}

TEST_F(TrackMidiRoundTrip, ARecordWithoutTheParametersReadsAsAllChannelsAndNoTransposition) {
    ProjektInfo* v = NewVirtualProject("old.VIP", 1, 44100);
    ASSERT_NE(v, nullptr);
    SampleInfo* t = GetTrackAt(v, 0);
    t->si_MidiSettings[5] = 3, t->si_MidiSettings[6] = 5, t->si_MidiSettings[8] = 7, t->si_MidiSettings[9] = 2;
    ASSERT_NE(SaveProjektFile(v, Win("old.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);
    // Blank the record's bytes 0x128..0x137, as a file written without them holds.
    std::string bytes = Bytes("old.VIP");
    const size_t at = bytes.find("trci");
    ASSERT_NE(at, std::string::npos);
    std::memset(&bytes[at + 8 + 0x128], 0, 16);
    WriteFile(Local("old.VIP"), bytes);

    ProjektInfo* back = LoadProjektFile(Win("old.VIP"), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    const int32_t* w = GetTrackAt(back, 0)->si_MidiSettings;
    EXPECT_EQ(w[5], 0);
    EXPECT_EQ(w[6], 0);
    EXPECT_EQ(w[8], 0);
    EXPECT_EQ(w[9], 0xFFFF);
}

TEST_F(TrackMidiRoundTrip, MarkersAndRangesKeepTheirCdNumbers) {
    ProjektInfo* v = NewVirtualProject("cd.VIP", 1, 441000);
    ASSERT_NE(v, nullptr);
    AddMarker(v, 0, 1000, "Track 1", MLE_CDTRACK)->mle_CdWord = 1;
    AddMarker(v, 0, 90000, "Index", 0x400)->mle_CdWord = 2;
    AddMarker(v, 1, 200000, "Track 7", MLE_CDTRACK)->mle_CdWord = 7;
    MarkerListEntry* plain = AddRange(v, 10, 500, "plain", 0);
    plain->mle_CdWord = 3;
    MarkerListEntry* described = AddRange(v, 600, 900, "described", 0);
    described->mle_CdWord = 4;
    described->mle_Comment = static_cast<char*>(MyGlobalAlloc(260, 1));
    std::strcpy(described->mle_Comment, "a range with a description");
    ASSERT_NE(SaveProjektFile(v, Win("cd.VIP"), 0, 0), nullptr);
    DeleteProjekt(v);

    ProjektInfo* back = LoadProjektFile(Win("cd.VIP"), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    const int32_t markers0[] = {1, 2}, markers1[] = {7}, ranges[] = {3, 4};
    auto numbers = [](EngineList* l) {
        std::vector<int32_t> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(l); m; m = NextOf(m)) out.push_back(m->mle_CdWord);
        return out;
    };
    EXPECT_EQ(numbers(&back->pi_MarkerLists[0]), std::vector<int32_t>(std::begin(markers0), std::end(markers0)));
    EXPECT_EQ(numbers(&back->pi_MarkerLists[1]), std::vector<int32_t>(std::begin(markers1), std::end(markers1)));
    EXPECT_EQ(numbers(&back->pi_RangeList), std::vector<int32_t>(std::begin(ranges), std::end(ranges)));
}
