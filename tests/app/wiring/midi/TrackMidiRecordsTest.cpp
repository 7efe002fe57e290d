// The track heads' MIDI routing records in the running program: a MIDI track's head
// shows what its MIDI settings words hold, and what the head changes (transposition,
// bank, thru by the record button) goes into the words, reaching the routed output
// and the saved project.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "midi/ControllerCurves.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"

namespace trackmidirecords_test {

namespace pm = plat::midi;

// What the program sends to loopback output 1.
struct OutputOne {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<OutputOne*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
    }
    std::vector<uint32_t> Take() {
        pm::WaitLoopbackIdle(1);
        std::lock_guard<std::mutex> g(m);
        auto v = got;
        got.clear();
        return v;
    }
};

struct TrackMidiRecordsTest : SongWindowFixture {
    OutputOne out;
    void SetUp() override {
        pm::ConfigurePorts(2, false);
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        OpenSong();
        ASSERT_EQ(pm::OpenIn(&out.in, 1, OutputOne::Proc, reinterpret_cast<uintptr_t>(&out)), 0);
        pm::StartIn(out.in);
    }
    void TearDown() override {
        if (out.in) {
            pm::ResetIn(out.in);
            pm::CloseIn(out.in);
        }
        SongWindowFixture::TearDown();
        pm::ConfigurePorts(0, false);
    }
    void Render() {
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    SampleInfo* T(int i) { return TrackAt(v, i); }
    int Click(int track, int control) {
        const HeadControl& c = TrackHeadControls(T(track))[control];
        EXPECT_GT(c.height, 0) << control;
        return TrackHeadButtonDown(v, c.x + c.width / 2, c.y + c.height / 2, HK_LBUTTON);
    }
    int32_t Thru(int track) { return T(track)->si_MidiSettings[kTrackMidiFlags] & TMF_THRU; }
};

TEST_F(TrackMidiRecordsTest, TheHeadEditsTheTracksMidiWordsThroughItsRecord) {
    // Track 2 becomes a MIDI track from input 0 to output 1 on channel 3, program 6.
    SampleInfo* midi = T(1);
    int32_t* w = midi->si_MidiSettings;
    w[kTrackMidiRecordMode] = 1;
    w[kTrackMidiIn] = 0;
    w[kTrackMidiOut] = 1;
    w[kTrackMidiOutChannel] = 2;
    w[kTrackProgramBank] = 0xFFFF05;
    Render();
    EXPECT_EQ(GetHeadHooks().midiRouting(v, T(0)), nullptr);  // an audio track has none
    TrackMidiRouting* m = GetHeadHooks().midiRouting(v, midi);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->output, 1);
    EXPECT_EQ(m->instrument, -1);
    EXPECT_EQ(m->channel, 2);
    EXPECT_EQ(m->program, 5);
    EXPECT_EQ(m->bankMsb, 255);
    EXPECT_EQ(m->bankLsb, 255);
    EXPECT_EQ(m->thru, 0);
    ASSERT_TRUE(FillMidiSectionTexts(v, midi));
    EXPECT_STREQ(TrackHeadControls(midi)[kHeadMidiChannel].text, " 3");

    // The record button arms the track and switches its thru on: the route opens and
    // the track's program goes out.
    out.Take();
    ASSERT_EQ(Click(1, kHeadRecord), 1);
    EXPECT_TRUE(midi->si_TrackFlags & TF_MIDI_RECORD);
    EXPECT_TRUE(Thru(1));
    const std::vector<uint32_t> opened = out.Take();
    ASSERT_FALSE(opened.empty());
    for (uint32_t msg : opened) EXPECT_EQ(msg, 0xC2u | 5u << 8);
    // The head's bank field: the word's bank byte, bank and program sent again.
    SetTrackBankMsb(v, midi, 3);
    EXPECT_EQ(static_cast<uint32_t>(w[kTrackProgramBank]), 0xFF0305u);
    EXPECT_EQ(out.Take(), (std::vector<uint32_t>{0xB2u | 3u << 16, 0xC2u | 5u << 8}));
    SetTrackTranspose(v, midi, 7);
    EXPECT_EQ(w[kTrackTranspose], 7);
    // A change made by the track dialog in the words shows in the record.
    w[kTrackMidiOutChannel] = 9;
    ASSERT_TRUE(FillMidiSectionTexts(v, midi));
    EXPECT_STREQ(TrackHeadControls(midi)[kHeadMidiChannel].text, "10");
    // Disarmed, the thru follows.
    ASSERT_EQ(Click(1, kHeadRecord), 1);
    EXPECT_FALSE(midi->si_TrackFlags & TF_MIDI_RECORD);
    EXPECT_FALSE(Thru(1));
    // With the automatic MIDI record monitoring off, arming leaves the thru alone.
    Command(34493);
    ASSERT_EQ(Click(1, kHeadRecord), 1);
    EXPECT_TRUE(midi->si_TrackFlags & TF_MIDI_RECORD);
    EXPECT_FALSE(Thru(1));

    // The saved project keeps the bank the head set (the stored track record holds the
    // output, channel, program and bank words).
    const std::string path = plat::os::ToWindowsPath(dir.File("midi.VIP"));
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* back = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* t = TrackAt(back, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(t->si_MidiSettings[kTrackProgramBank]), 0xFF0305u);
    EXPECT_EQ(t->si_MidiSettings[kTrackMidiOutChannel], 9);
    DeleteProjekt(back);
}

}  // namespace trackmidirecords_test
