// MIDI files read into MIDI projects (tracks merged by time, ticks to seconds through
// the tempo list), filtered copies and their SysEx, relinking between arrangements,
// and MIDI projects written back as files and read again (our reader and midicsv).
#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>

#include <map>

#include <fstream>

#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiDraw.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "midi/SmfFile.h"
#include "midi/SmfFixture.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Path.h"

using namespace smffixture;

namespace {

Bytes TempoBytes(uint32_t micros) {
    return {static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)};
}

class MidiProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        AppHooks hooks;
        hooks.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        InstallAppHooks(hooks);
    }
    void TearDown() override {
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        InstallAppHooks(AppHooks());
        FreeGlobalInfo();
    }
    ProjektInfo* NewVip(int32_t tracks) {
        ProjektRequest req{};
        req.pr_Sample.sr_Kind = 2;
        req.pr_Sample.sr_Tracks = tracks;
        req.pr_Sample.sr_Bits = 16;
        req.pr_Sample.sr_Length = 100000;
        req.pr_Sample.sr_Flags = SF_RAM;
        req.pr_Sample.sr_Name = "arr.VIP";
        req.pr_Sample.sr_Folder = folder.c_str();
        req.pr_SampleRate = 44100;
        req.pr_VisibleTracks = tracks;
        return CreateProjekt(&req);
    }
    // The song: a conductor with 120 BPM and a change to 150 BPM at tick 192, then
    // three tracks (channel 1 with a SysEx and a CC7 ramp, channel 2, channel 10);
    // tracks 2 and 1 both have an event at tick 96.
    std::string Song(const char* name) {
        Track conductor, one, two, three;
        conductor.Meta(0, 0x51, TempoBytes(500000)).Meta(0, 0x58, {3, 2, 24, 8}).Meta(192, 0x51, TempoBytes(400000)).End();
        one.Ev(0, {0x90, 60, 100}).SysEx(10, {0x41, 0x10, 0x42, 0xF7}).Ev(86, {0x80, 60, 0})
            .Ev(0, {0xB0, 7, 0}).Ev(200, {0xB0, 7, 127}).End();
        two.Ev(96, {0x91, 64, 90}).Ev(96, {0x81, 64, 0}).End();
        three.Ev(300, {0x99, 36, 127}).Ev(24, {0x89, 36, 0}).End();
        const std::string path = dir.File(name);
        WriteBytes(path, SmfBytes(1, 96, {conductor, one, two, three}));
        return path;
    }
    qortest::ScratchDir dir;
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    std::vector<std::string> messages;
};

// Seconds of a tick: 120 BPM up to tick 192, 150 BPM after (96 ticks per quarter).
double SongSeconds(int32_t tick) {
    const double q = 0.5 / 96, r = 0.4 / 96;
    return tick <= 192 ? tick * q : 192 * q + (tick - 192) * r;
}

TEST_F(MidiProjectTest, ImportMergesTheTracksByTimeWithSourceTracksAndSeconds) {
    std::string problem;
    ProjektInfo* pi = ReadMidiFileProject(Song("song.mid"), nullptr, nullptr, &problem);
    ASSERT_NE(pi, nullptr) << problem;
    struct Want {
        int32_t tick;
        uint8_t track, status, d1, d2;
    };
    // Ties keep the lower track first (tick 96: track 1's note-off before track 2's note-on).
    const Want want[] = {{0, 0, 0x90, 60, 100},  {10, 0, 0xF0, 0, 0},    {96, 0, 0x80, 60, 0},
                         {96, 0, 0xB0, 7, 0},     {96, 1, 0x91, 64, 90},  {192, 1, 0x81, 64, 0},
                         {296, 0, 0xB0, 7, 127},  {300, 2, 0x99, 36, 127}, {324, 2, 0x89, 36, 0}};
    ASSERT_EQ(MidiEventCount(pi), static_cast<int32_t>(std::size(want)));
    const MidiEvent* ev = MidiEventsOf(pi);
    for (size_t i = 0; i < std::size(want); ++i) {
        const Want& w = want[i];
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(ev[i].me_SourceTrack, w.track);
        EXPECT_EQ(ev[i].me_Status, w.status);
        if (w.status != 0xF0) EXPECT_EQ(ev[i].me_Data1, w.d1);
        EXPECT_EQ(ev[i].me_Data2, w.d2);
        EXPECT_NEAR(ev[i].me_Time, SongSeconds(w.tick), 1e-9);
        EXPECT_EQ(ev[i].me_Seconds, static_cast<int>(SongSeconds(w.tick)));
        EXPECT_EQ(ev[i].me_Milliseconds, static_cast<int>(SongSeconds(w.tick) * 1000) % 1000);
    }
    EXPECT_EQ(pi->pi_MidiFileTracks, 4);
    EXPECT_EQ(pi->pi_MidiTracksUsed, 3);
    EXPECT_EQ(pi->pi_MidiNoteCount, 3);
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 120.0);
    EXPECT_EQ(pi->pi_SampleFlags & SF_MIDI, SF_MIDI);
    EXPECT_EQ(pi->pi_Length, 2 * 44100);  // whole seconds of the last event, plus one
    ASSERT_NE(pi->pi_SysEx.sxl_Head, nullptr);
    const SysExBlock* b = pi->pi_SysEx.sxl_Head;
    EXPECT_EQ(b->sx_Id, SysExIdOf(ev[1]));
    EXPECT_EQ(Bytes(b->sx_Data, b->sx_Data + b->sx_Bytes), (Bytes{0xF0, 0x41, 0x10, 0x42, 0xF7}));
    EXPECT_EQ(b->sx_Next, nullptr);
    // Recounting from the array gives the same counts.
    pi->pi_MidiFileTracks = pi->pi_MidiTracksUsed = pi->pi_MidiNoteCount = 0;
    RecountMidiProjectInfo(pi);
    EXPECT_EQ(pi->pi_MidiFileTracks, 3);
    EXPECT_EQ(pi->pi_MidiTracksUsed, 3);
    EXPECT_EQ(pi->pi_MidiNoteCount, 3);
    EXPECT_EQ(GetMidiChannelMask(pi->pi_MidiEvents, pi->pi_MidiEventBytes), 0x0203);
    EXPECT_EQ(CountMidiChannels(0x0203), 3);
}

TEST_F(MidiProjectTest, FilteredCopiesKeepTheirTrackChannelsAndSysEx) {
    ProjektInfo* vip = NewVip(2);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = ReadMidiFileProject(Song("song.mid"), vip, nullptr);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(vip->pi_SubProjectCount, 1);
    struct Case {
        int32_t track;
        uint16_t mask;
        uint32_t flags;
        int32_t events;  // -1: no project
        int32_t sysex;
    } cases[] = {
        {0, 0x0001, 0, 5, 1},  {0, 0x0001, 4, 4, 0},      {1, 0x0001, 0, -1, 0}, {1, 0x0001, 1, 0, 0},
        {1, 0x0002, 0, 2, 0},  {-1, 0x0200, 0, 3, 1},     {-1, 0xFFFF, 0, 9, 1}, {2, 0x0200, 0, 2, 0},
        {-1, 0x0000, 0, 1, 1}, {-1, 0x0000, 4, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track) + " mask " + std::to_string(c.mask) + " flags " +
                     std::to_string(c.flags));
        ProjektInfo* copy = CreateMidiSubProject(vip, song, c.track, c.mask, c.flags);
        if (c.events < 0) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(MidiEventCount(copy), c.events);
        int32_t blocks = 0;
        for (SysExBlock* b = copy->pi_SysEx.sxl_Head; b; b = b->sx_Next) ++blocks;
        EXPECT_EQ(blocks, c.sysex);
        for (int32_t i = 0; i < MidiEventCount(copy); ++i) {
            const MidiEvent& e = MidiEventsOf(copy)[i];
            if (c.track >= 0) EXPECT_EQ(e.me_SourceTrack, c.track);
            if (e.me_Status < 0xF0) EXPECT_TRUE((c.mask >> (e.me_Status & 15)) & 1);
        }
        EXPECT_EQ(copy->pi_MidiOrigin, song);
        EXPECT_TRUE(copy->pi_Flags & PF_SUBPROJECT);
        EXPECT_GT(copy->pi_SubProjectId, song->pi_SubProjectId);
    }
    // A block referred to only by an F7 event goes; one an F0 event refers to stays.
    ProjektInfo* p = CreateMidiSubProject(vip, song, -1, 0xFFFF, 1);
    ASSERT_NE(p, nullptr);
    SysExBlock* extra = NewSysExBlock(&p->pi_SysEx, 3, 77, 0);
    ASSERT_NE(extra, nullptr);
    MidiEvent* ev = MidiEventsOf(p);
    ev[4].me_Status = 0xF7;
    ev[4].me_Data1 = 77, ev[4].me_Data2 = 0, ev[4].me_Data3 = 0;
    PurgeUnusedSysExBlocks(p);
    ASSERT_NE(p->pi_SysEx.sxl_Head, nullptr);
    EXPECT_EQ(p->pi_SysEx.sxl_Head->sx_Id, SysExIdOf(ev[1]));
    EXPECT_EQ(p->pi_SysEx.sxl_Head->sx_Next, nullptr);
    EXPECT_EQ(MidiEventsDiffer(p, song), 1);
    ProjektInfo* same = CreateMidiSubProject(vip, song, -1, 0xFFFF, 0);
    EXPECT_EQ(MidiEventsDiffer(same, song), 0);
}

TEST_F(MidiProjectTest, ObjectsPastedIntoAnotherArrangementGetMidiProjectsOfTheirOwn) {
    ProjektInfo* a = NewVip(1);
    ProjektInfo* b = NewVip(1);
    ASSERT_TRUE(a && b);
    ProjektInfo* song = ReadMidiFileProject(Song("song.mid"), a, nullptr);
    ASSERT_NE(song, nullptr);
    // Two objects of b play a's MIDI project, as a paste leaves them.
    SampleInfo* t = HeadOf<SampleInfo>(&b->pi_TrackList);
    for (int i = 0; i < 2; ++i) {
        PlayListEntry* o = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        ASSERT_NE(o, nullptr);
        SetObjectMidiProject(b, o, song);
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    }
    EXPECT_EQ(RelinkMidiObjects(b, a), 2);
    ASSERT_EQ(b->pi_SubProjectCount, 1);
    ProjektInfo* own = HeadOf<ProjektInfo>(&b->pi_SubProjects);
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        EXPECT_EQ(o->ple_Source, own);
        EXPECT_EQ(o->ple_Sample, HeadOf<SampleInfo>(&own->pi_TrackList));
    }
    EXPECT_EQ(MidiEventsDiffer(own, song), 0);
    EXPECT_EQ(own->pi_MidiOrigin, song);
    // Again: nothing of a's is used any more. A new object of a's project finds the
    // equivalent copy instead of making another.
    EXPECT_EQ(RelinkMidiObjects(b, a), 0);
    PlayListEntry* third = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    SetObjectMidiProject(b, third, song);
    AddTail(&t->si_ObjectList, &third->node, &t->si_Objects);
    RelinkObjectMidiProject(b, third);
    EXPECT_EQ(third->ple_Source, own);
    EXPECT_EQ(b->pi_SubProjectCount, 1);
    // An unused sub-project goes; a used one stays.
    ProjektInfo* spare = CreateMidiSubProject(b, own, -1, 0xFFFF, 0);
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(b->pi_SubProjectCount, 2);
    EXPECT_TRUE(DeleteUnusedMidiSubProjects(b));
    EXPECT_EQ(b->pi_SubProjectCount, 1);
    EXPECT_EQ(HeadOf<ProjektInfo>(&b->pi_SubProjects), own);
    EXPECT_FALSE(DeleteUnusedMidiSubProjects(b));
}

TEST_F(MidiProjectTest, ExportWritesFormat0ThatReadsBackEventByEvent) {
    ProjektInfo* song = ReadMidiFileProject(Song("song.mid"), nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    const std::string out = plat::os::ToWindowsPath(dir.File("out"));
    ASSERT_EQ(ExportMidi(out, song, 0.0), 1);
    const std::string written = dir.File("out.MID");
    EXPECT_EQ(std::string(song->pi_Name), "out.MID");
    // Our reader: the tempo meta, the signature meta and the division.
    SmfFile* smf = nullptr;
    int32_t format = -1;
    ASSERT_EQ(SmfOpen(&smf, written, &format, 'r'), 1);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(SmfGetDivision(smf), 384);
    const uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(SmfFindMeta(smf, 0, 0x51, &data, &length), 0);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(Bytes(data, data + 3), TempoBytes(500000));
    SmfClose(smf);
    const std::string bytes = qortest::ReadWholeFile(written);
    EXPECT_NE(bytes.find(std::string("\xFF\x7F\x07Qorvane", 10)), std::string::npos);
    // Read back as a project: the same events at the same times, within one tick of
    // the written file (60 / (120 x 384) s: ticks are cut, not rounded).
    ProjektInfo* again = ReadMidiFileProject(written, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(MidiEventCount(again), MidiEventCount(song));
    for (int32_t i = 0; i < MidiEventCount(song); ++i) {
        const MidiEvent &x = MidiEventsOf(song)[i], &y = MidiEventsOf(again)[i];
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_EQ(y.me_Status, x.me_Status);
        if (x.me_Status != 0xF0) {
            EXPECT_EQ(y.me_Data1, x.me_Data1);
            EXPECT_EQ(y.me_Data2, x.me_Data2);
        }
        EXPECT_NEAR(y.me_Time, x.me_Time, 60.0 / (120 * 384));
        EXPECT_LE(y.me_Time, x.me_Time + 1e-9);
        EXPECT_EQ(y.me_SourceTrack, 0);
    }
    ASSERT_NE(again->pi_SysEx.sxl_Head, nullptr);
    const SysExBlock* b = again->pi_SysEx.sxl_Head;
    EXPECT_EQ(Bytes(b->sx_Data, b->sx_Data + b->sx_Bytes), (Bytes{0xF0, 0x41, 0x10, 0x42, 0xF7}));
    // midicsv, an independent reader, sees the same notes at the ticks of 120 BPM x 384.
    if (std::system("command -v midicsv >/dev/null 2>&1") == 0) {
        const std::string csv = qortest::Shell("midicsv '" + written + "'");
        EXPECT_NE(csv.find("0, 0, Header, 0, 1, 384"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 0, Tempo, 500000"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 0, Note_on_c, 0, 60, 100"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1, 384, Note_on_c, 1, 64, 90"), std::string::npos) << csv;
        // Tick 324 of the file (1.55 s) at 384 ticks per quarter and 120 BPM.
        const int tick = static_cast<int>(SongSeconds(324) * 1000 * 384 * 120 / 60000.0);
        EXPECT_NE(csv.find("1, " + std::to_string(tick) + ", Note_off_c, 9, 36, 0"), std::string::npos) << csv;
        EXPECT_NE(csv.find("System_exclusive, 4, 65, 16, 66, 247"), std::string::npos) << csv;
    }
}

TEST_F(MidiProjectTest, ExportSkipsEventsOutOfOrderAndReportsAnUnwritableFile) {
    ProjektInfo* song = ReadMidiFileProject(Song("song.mid"), nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    MidiEvent* ev = MidiEventsOf(song);
    SetMidiEventSeconds(&ev[3], 0.01);  // before the event ahead of it
    ASSERT_EQ(ExportMidi(dir.File("sorted.mid"), song, 0.0), 1);
    ProjektInfo* again = ReadMidiFileProject(dir.File("sorted.mid"), nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(MidiEventCount(again), MidiEventCount(song) - 1);
    // A folder that does not exist: nothing written, the message names the file, the
    // project keeps its name.
    const std::string name = song->pi_Name;
    std::string problem;
    const std::string bad = dir.File("missing/folder/x.mid");
    EXPECT_EQ(ExportMidi(bad, song, 0.0, &problem), 0);
    EXPECT_NE(problem.find("x.mid"), std::string::npos) << problem;
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("x.mid"), std::string::npos);
    EXPECT_EQ(std::string(song->pi_Name), name);
}

TEST_F(MidiProjectTest, DamagedFilesNameTheFileOrKeepTheCompleteEvents) {
    Track conductor, notes;
    conductor.Meta(0, 0x51, TempoBytes(500000)).End();
    notes.Ev(0, {0x90, 60, 100}).Ev(96, {0x80, 60, 0}).Ev(96, {0x90, 62, 100}).Ev(96, {0x80, 62, 0}).End();
    const Bytes good = SmfBytes(1, 96, {conductor, notes});
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t events;    // -1: refused
        const char* says;  // the damage the message names after the file ("": no message)
    };
    Bytes cut = good;
    cut.resize(55);  // inside the last note-off (the note track's events start at byte 41)
    Bytes longer = good;
    longer[37] = 0x7F;  // the note track's length far past the end
    Bytes header = good;
    header.resize(10);
    // A time that never ends (every byte with its high bit) after the first note, and a
    // text whose length is 2^28 - 1 bytes.
    Track endless, huge;
    endless.Ev(0, {0x90, 60, 100}).b.insert(endless.b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 1, 1});
    huge.Ev(0, {0x90, 60, 100}).b.insert(huge.b.end(), {0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'});
    const Case cases[] = {
        {"whole", good, 4, ""},
        {"cut inside the last event", cut, 3, "track 2's length (20 bytes from byte 41) passes the end of the file at byte 55"},
        {"track length beyond the file", longer, 4, "track 2's length (2130706452 bytes from byte 41) passes the end of the file at byte 61"},
        {"an endless time", SmfBytes(1, 96, {conductor, endless}), 1,
         "track 2 is damaged at byte 45: a length or time runs past the end of the track or past 4 bytes"},
        {"a length of 2^28 bytes", SmfBytes(1, 96, {conductor, huge}), 1,
         "track 2 is damaged at byte 45: a length or time runs past the end of the track or past 4 bytes"},
        {"cut inside the header", header, -1, ""},
        {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("damaged.mid");
        WriteBytes(path, c.bytes);
        messages.clear();
        std::string problem;
        ProjektInfo* pi = ReadMidiFileProject(path, nullptr, nullptr, &problem);
        EXPECT_EQ(ReadBytes(path), c.bytes);
        if (c.events < 0) {
            EXPECT_EQ(pi, nullptr);
            EXPECT_NE(problem.find("damaged.mid"), std::string::npos) << problem;
            continue;
        }
        ASSERT_NE(pi, nullptr) << problem;
        EXPECT_EQ(MidiEventCount(pi), c.events);
        if (*c.says) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "\"" + path + "\": the MIDI file is damaged: " + c.says +
                                       ". The events before the damage were read.");
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0];
        }
        DeleteProjekt(pi);
    }
}

}  // namespace

namespace {

// Import agrees with mido (a reader of its own) on every channel message: the same
// messages in the same order at times within 1 ms; note-ons of velocity 0 count as
// note-offs on both sides. The fixtures always (when mido is installed); the 31 files
// of the Debian package openttd-openmsx when that is installed too.
// A path quoted for the shell.
std::string MidoQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
struct MidoEvent {
    double seconds;
    int status, d1, d2;
};
// The Python that has mido (the Debian package goes to the system's Python), or "".
std::string MidoPython() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import mido' >/dev/null 2>&1").c_str()) == 0) return python;
    return std::string();
}
std::map<std::string, std::vector<MidoEvent>> MidoEvents(const std::string& python, const std::vector<std::string>& files,
                                                         const std::string& folder) {
    const std::string script = folder + "/mido_dump.py";
    {
        std::ofstream f(script);
        f << "import sys, mido\n"
             "for path in sys.argv[1:]:\n"
             "    t = 0.0\n"
             "    for msg in mido.MidiFile(path, clip=True):\n"
             "        t += msg.time\n"
             "        if msg.is_meta or msg.type == 'sysex': continue\n"
             "        b = msg.bytes() + [0, 0]\n"
             "        print('%s\\t%.6f\\t%d\\t%d\\t%d' % (path, t, b[0], b[1], b[2]))\n";
    }
    std::string cmd = python + " " + MidoQuote(script);
    for (const std::string& file : files) cmd += " " + MidoQuote(file);
    std::istringstream in(qortest::Shell(cmd + " 2>&1"));
    std::map<std::string, std::vector<MidoEvent>> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string path;
        MidoEvent e{};
        if (std::getline(l, path, '\t') && (l >> e.seconds >> e.status >> e.d1 >> e.d2)) out[path].push_back(e);
    }
    return out;
}
MidoEvent NormalisedNote(MidoEvent e) {
    if ((e.status & 0xF0) == 0x90 && e.d2 == 0) e.status = 0x80 | (e.status & 0x0F);
    return e;
}

TEST_F(MidiProjectTest, ImportAgreesWithMidoOnTheFixturesAndRealWorldFiles) {
    const std::string python = MidoPython();
    if (python.empty()) GTEST_SKIP() << "python3-mido is not installed";
    // A format-0 file with running status across a tempo meta and a note-on of velocity 0.
    // (Its first tempo lies at tick 0: the reader takes a file's first tempo as the
    // initial one wherever it lies, where mido keeps 120 BPM up to it.)
    Track zero;
    zero.Meta(0, 0x51, TempoBytes(500000)).Ev(0, {0x90, 60, 100}).Ev(48, {64, 90}).Meta(48, 0x51, TempoBytes(300000)).Ev(48, {0x90, 60, 0})
        .Ev(0, {64, 0}).Ev(10, {0xE0, 0, 64}).Ev(5, {0xC3, 12}).End();
    const std::string fixture0 = dir.File("zero.mid");
    WriteBytes(fixture0, SmfBytes(0, 96, {zero}));
    std::vector<std::string> files{Song("song.mid"), fixture0};
    const std::string openmsx = "/usr/share/games/openttd/baseset/openmsx";
    std::error_code ec;
    size_t realWorld = 0;
    for (const auto& entry : std::filesystem::directory_iterator(openmsx, ec))
        if (entry.path().extension() == ".mid") files.push_back(entry.path().string()), ++realWorld;
    std::sort(files.begin() + 2, files.end());
    const auto mido = MidoEvents(python, files, dir.Path());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string problem;
        ProjektInfo* pi = ReadMidiFileProject(file, nullptr, nullptr, &problem);
        ASSERT_NE(pi, nullptr) << problem;
        std::vector<MidoEvent> ours;
        for (int32_t i = 0; i < MidiEventCount(pi); ++i) {
            const MidiEvent& e = MidiEventsOf(pi)[i];
            if (e.me_Status < 0x80 || e.me_Status >= 0xF0) continue;
            const int kind = e.me_Status & 0xF0;
            const bool two = kind != 0xC0 && kind != 0xD0;
            ours.push_back(NormalisedNote({e.me_Time, e.me_Status, e.me_Data1, two ? e.me_Data2 : 0}));
        }
        const auto it = mido.find(file);
        ASSERT_NE(it, mido.end());
        ASSERT_EQ(ours.size(), it->second.size());
        int wrong = 0;
        for (size_t i = 0; i < ours.size() && wrong < 5; ++i) {
            const MidoEvent want = NormalisedNote(it->second[i]);
            const MidoEvent& got = ours[i];
            const bool same = got.status == want.status && got.d1 == want.d1 && got.d2 == want.d2 &&
                              std::fabs(got.seconds - want.seconds) < 0.001;
            if (!same) {
                ++wrong;
                ADD_FAILURE() << "event " << i << ": ours " << std::hex << got.status << " " << std::dec << got.d1 << " "
                              << got.d2 << " at " << got.seconds << ", mido " << std::hex << want.status << " " << std::dec
                              << want.d1 << " " << want.d2 << " at " << want.seconds;
            }
        }
        DeleteProjekt(pi);
    }
    if (realWorld == 0) GTEST_SKIP() << "openttd-openmsx is not installed: the fixtures only";
}

TEST(MidiDraw, NoteRangeFollowsTheDisplayHeight) {
    const struct {
        int32_t height, count, lowest;
    } cases[] = {{40, 60, 36}, {72, 60, 36}, {73, 72, 36}, {85, 84, 24}, {97, 96, 24},
                 {109, 108, 12}, {120, 108, 12}, {121, 120, 0}, {130, 120, 0}};
    for (const auto& c : cases) {
        int32_t lowest = -1;
        EXPECT_EQ(MidiNoteRange(c.height, &lowest), c.count) << c.height;
        EXPECT_EQ(lowest, c.lowest) << c.height;
    }
}

TEST_F(MidiProjectTest, AnObjectDrawsItsNotesControllersAndSysEx) {
    ProjektInfo* song = ReadMidiFileProject(Song("song.mid"), nullptr, nullptr);
    ASSERT_NE(song, nullptr);
    namespace gfx = plat::gfx;
    gfx::DC dc;
    gfx::HBITMAP bmp = gfx::CreateBitmap(200, 130, 1, 32, nullptr);
    const gfx::HBITMAP before = dc.SelectObject(bmp);
    dc.FillSolidRect(0, 0, 200, 130, 0xFFFFFF);
    SetMidiVelocityColours(nullptr);
    // 130 pixels high: 120 notes from note 0; one second (44100 samples) over 200 pixels.
    MidiDrawArea area;
    area.width = 200, area.height = 130, area.spanStart = 0, area.spanEnd = 44100;
    DrawMidiObjectEvents(song, area, &dc, 0xFFFF, -1);
    // Note 60 of channel 1 from 0 s to 96 ticks (0.5 s): y = 130 - 60 * 130 / 120 = 65.
    const int32_t y60 = 130 - 60 * 130 / 120;
    EXPECT_NE(dc.GetPixel(10, y60), 0xFFFFFFu);
    EXPECT_NE(dc.GetPixel(95, y60 + 1), 0xFFFFFFu);
    EXPECT_EQ(dc.GetPixel(105, y60), 0xFFFFFFu);
    // The SysEx at 10 ticks (0.052 s): a grey square at mid height.
    EXPECT_EQ(dc.GetPixel(10, 64), 0x323232u);
    // The controller at 96 ticks with value 0 on the bottom row, in green.
    EXPECT_EQ(dc.GetPixel(100, 129), 0x008000u);
    // Only channel 2 (track 1): note 60 is not drawn, note 64 is.
    dc.FillSolidRect(0, 0, 200, 130, 0xFFFFFF);
    DrawMidiObjectEvents(song, area, &dc, 0x0002, 1);
    EXPECT_EQ(dc.GetPixel(10, y60), 0xFFFFFFu);
    const int32_t y64 = 130 - 64 * 130 / 120;
    EXPECT_NE(dc.GetPixel(150, y64), 0xFFFFFFu);  // 96 .. 192 ticks: 0.5 .. 0.96 s
    dc.SelectObject(before);  // a selected bitmap cannot be deleted
    EXPECT_TRUE(gfx::DeleteObject(bmp));
}

}  // namespace
