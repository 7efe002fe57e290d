// Libraries of other families in the program. A synthesizer library as a project
// source: the stand-in library (a 1 kHz sine of half full scale) is opened like an
// audio file, put into a VIP as an object, drawn by the library, saved, and read back
// once the user said Yes to loading the library the project names; `Qor8_E
// project.VIP`, where nobody can answer, plays it without the library; the "Synth"
// menu entries insert such libraries; the main timer runs the ReWire idle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/commands/AudioFileOpen.h"
#include "app/shell/MainFrame.h"
#include "app/wiring/EngineWiring.h"
#include "edit/wave/InsertWave.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/FxPresets.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/win/windows/Messages.h"
#include "plugins/ReWireHost.h"
#include "plugins/SynthHost.h"
#include "plugins/SynthProjects.h"
#include "storage/project/LoadSave.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/draw/ObjectDraw.h"

namespace {

// Closes a synthesizer source that is still among the wave projects.
void DeleteIfStillListed(ProjektInfo* synth) {
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (w == synth) {
            DeleteProjekt(synth);
            return;
        }
}

// The user answers Yes to the program's questions while it lives (a project that
// names a library asks before loading it); the texts asked are kept.
struct UserAnswersYes {
    std::vector<std::string> asked;
    decltype(AppHooks::showMessageBox) before = GetAppHooks().showMessageBox;
    UserAnswersYes() {
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t type, uint32_t) {
            asked.push_back(text);
            return (type & 0xF) == plat::win::MB_YESNO ? plat::win::IDYES : plat::win::IDOK;
        };
    }
    ~UserAnswersYes() { GetAppHooks().showMessageBox = before; }
    bool Asked(const std::string& part) const {
        return std::any_of(asked.begin(), asked.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
};

// The first frames of an object as its library renders them for the mix: both channels
// a 1 kHz sine of `level` at 44.1 kHz.
void ExpectObjectRendersSine(ProjektInfo* vip, PlayListEntry* o, double level) {
    std::vector<int16_t> v(512);
    ASSERT_EQ(RenderSynthSource(vip, o, HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList), v.data(), 256, 0, 0), 1);
    for (int i = 0; i < 256; ++i) {
        const auto expect = static_cast<int16_t>(std::lrint(level * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
        ASSERT_EQ(v[2 * i], expect) << i;
        ASSERT_EQ(v[2 * i + 1], expect) << i;
    }
}

// A project that names a synthesizer library, played by the program where nobody can
// answer: the library is named, not loaded, and its objects play silence.
void ExpectPlayedWithoutTheLibrary(const qortest::ScratchDir& dir, const std::string& project) {
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File(project), dir.File("out.wav"), "",
                                                        qortest::NoDitherSettings(dir.File("nodither.ini")));
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("the synthesizer library " + dir.File("Durmelin.so") +
                           " is not loaded: a project, session or edit list names it"),
              std::string::npos)
        << run.log;
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    EXPECT_TRUE(std::all_of(played.samples.begin(), played.samples.end(), [](float v) { return v == 0.0f; })) << run.log;
}

}  // namespace

TEST(SynthObjectPlay, AStereoSynthesizerObjectPlaysTheLibrarysSine) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    qortest::Shell("cp '" + std::string(QOR_BINARY_DIR) + "/fakelibs/Durmelin.so' '" + dir.Path() + "/Durmelin.so'");
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    InstallSynthesizerHosting();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    constexpr int32_t kLength = 44100;
    ProjektRequest r = qortest::VirtualProjectRequest("syn.VIP", 1, kLength, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    GI->gi_CurrentProject = vip;
    ProjektInfo* synth = nullptr;
    {
        const plat::vst::UserOpensFiles user(folder + "Durmelin.so");  // opened as the user opens it
        synth = OpenAudioFileByType((folder + "Durmelin.so").c_str());
    }
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(SynthesizerLibraryOf(synth), nullptr);
    SampleInfo* source = HeadOf<SampleInfo>(&synth->pi_TrackList);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->si_Flags & SF_MEMBLOCK);
    EXPECT_EQ(source->si_Channels, 2);
    EXPECT_EQ(synth->pi_Length, 16 * 4 * 22050);  // 16 bars of 4/4 at 120 BPM
    GI->gi_CurrentProject = synth;
    PlayListEntry* o = InsertWaveObject(vip, 0, 0, 0xC0C0C0, 0xC0C0C0, 0, nullptr, 0, nullptr, 1, 0);
    ASSERT_NE(o, nullptr);
    // One second of it.
    o->ple_EndZeit = kLength;
    o->ple_SourceEnd = o->ple_SourceStart + kLength;
    vip->pi_Length = kLength;
    GI->gi_CurrentProject = vip;
    // The arrangement asks the library to draw the object (code 11) instead of a waveform.
    {
        void* lib = plat::vst::OpenPluginLibrary(folder + "Durmelin.so");
        auto calls = reinterpret_cast<int32_t (*)(int32_t)>(plat::vst::FindLibraryExport(lib, "FakeSynthCalls"));
        ASSERT_NE(calls, nullptr);
        const int32_t before = calls(11);
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        TrackDisplay d{};
        d.td_Width = 200;
        d.td_Height = 60;
        d.td_VisibleStart = 0;
        d.td_VisibleEnd = kLength;
        d.td_TopValue = 32767;
        d.td_BottomValue = -32768;
        plat::gfx::Bitmap bm{200, 60};
        plat::gfx::DC dc;
        dc.SelectObject(&bm);
        DrawObject(vip, track, 0, o, nullptr, &dc, &d, false, false);
        EXPECT_EQ(calls(11), before + 1);
        plat::vst::ClosePluginLibrary(lib);
    }
    ASSERT_NE(SaveProjektFile(vip, folder + "syn.VIP", 1, 0), nullptr);
    DeleteProjekt(vip);
    // The source goes with the VIP that used it, unless it is still listed.
    DeleteIfStillListed(synth);
    EXPECT_EQ(OpenSynthInstanceCount(), 0);
    {
        // The project names the library: the user is asked, and says Yes.
        UserAnswersYes yes;
        ProjektInfo* back = LoadProjektFile(folder + "syn.VIP", 0, 0, 1, 0);
        EXPECT_TRUE(yes.Asked(plat::os::ToLocalPath(folder + "Durmelin.so")));
        ASSERT_NE(back, nullptr);
        PlayListEntry* b = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->ple_Source, nullptr);
        EXPECT_NE(SynthesizerLibraryOf(b->ple_Source), nullptr) << b->ple_Source->pi_Name;
        EXPECT_EQ(b->ple_EndZeit, kLength);
        ExpectObjectRendersSine(back, b, 16384.0);
        DeleteProjekt(back);
    }
    FreeAllPages();
    FreeGlobalInfo();

    // Played by the program headless, the project's library is not loaded unasked.
    ExpectPlayedWithoutTheLibrary(dir, "syn.VIP");
}

// In the started program: the "Synth" entries of the track's insert menu make file n
// of the program's "Synth" folder (a synthesizer library named ".syn") an object at
// the cursor, and its synthesizer learns the object's file; the main frame's timer
// runs the ReWire idle, so a client of the stand-in library that asks for playback
// while the program is stopped gets it.
TEST(SynthObjectPlay, TheSynthMenuAndTheReWireIdleInTheStartedProgram) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    qortest::Shell("mkdir -p '" + dir.Path() + "/Synth' && cp '" + std::string(QOR_BINARY_DIR) +
                   "/fakelibs/Durmelin.so' '" + dir.Path() + "/Synth/Durmelin.syn'");
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    SetFxPresetProgramFolder(folder);
    ProjektRequest r = qortest::VirtualProjectRequest("menu.VIP", 1, 44100, 44100, folder.c_str());
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    GI->gi_CurrentProject = vip;
    void* lib = plat::vst::OpenPluginLibrary(folder + "Synth\\Durmelin.syn");
    auto calls = reinterpret_cast<int32_t (*)(int32_t)>(plat::vst::FindLibraryExport(lib, "FakeSynthCalls"));
    ASSERT_NE(calls, nullptr);
    const int32_t named = calls(3);
    ASSERT_NE(GetTrackMenuHooks().insertSynthObject, nullptr);
    GetTrackMenuHooks().insertSynthObject(vip, 0);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&vip->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->ple_Source, nullptr);
    EXPECT_NE(SynthesizerLibraryOf(o->ple_Source), nullptr);
    EXPECT_GT(calls(3), named);
    // The object holds an instance record of its own (code 1); an undo copy shares it
    // and the copy's release gives its use back.
    SynthInstance* own = SynthObjectInstrument(o);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, SynthesizerInstanceOf(o->ple_Source));
    EXPECT_EQ(own->object, static_cast<void*>(o));
    EXPECT_EQ(own->RefCount(), 1);
    PlayListEntry* copy = DuplicateObject(o);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SynthObjectInstrument(copy), own);
    EXPECT_EQ(own->RefCount(), 2);
    FreePlayListEntry(copy);
    EXPECT_EQ(own->RefCount(), 1);
    // The object plays through its own record: the library's 1 kHz sine at half scale
    // on both channels, one call per channel; a silenced record silences the object
    // only, not the source played on its own.
    SampleInfo* source = HeadOf<SampleInfo>(&o->ple_Source->pi_TrackList);
    ASSERT_EQ(source->si_Channels, 2);
    constexpr int32_t kFrames = 256;
    std::vector<int16_t> mine(2 * kFrames, 7), alone(2 * kFrames, 7);
    ASSERT_EQ(RenderSynthSource(vip, o, source, mine.data(), kFrames, 0, 0), 1);
    for (int32_t i = 0; i < kFrames; ++i) {
        const auto ref = static_cast<int16_t>(std::lrint(16384.0 * std::sin(2.0 * M_PI * 1000.0 * i / 44100.0)));
        ASSERT_EQ(mine[2 * static_cast<size_t>(i)], ref) << i;
        ASSERT_EQ(mine[2 * static_cast<size_t>(i) + 1], ref) << i;
    }
    const uint32_t inactive = 0;
    std::memcpy(own->record.data() + 584, &inactive, 4);
    ASSERT_EQ(RenderSynthSource(vip, o, source, mine.data(), kFrames, 0, 0), 1);
    EXPECT_EQ(mine, std::vector<int16_t>(2 * kFrames, 0));
    ASSERT_EQ(RenderSynthSource(vip, nullptr, source, alone.data(), kFrames, 0, 0), 1);
    EXPECT_NE(alone, std::vector<int16_t>(2 * kFrames, 0));
    // No file n: nothing happens.
    GetTrackMenuHooks().insertSynthObject(vip, 1);
    EXPECT_EQ(NextOf(o), nullptr);
    ProjektInfo* synth = o->ple_Source;
    DeleteProjekt(vip);
    DeleteIfStillListed(synth);
    EXPECT_EQ(OpenSynthInstanceCount(), 0);
    plat::vst::ClosePluginLibrary(lib);
    SetFxPresetProgramFolder("");

    ::setenv("QOR_FAKE_REWIRE", "play", 1);
    ReWireLibraryFolder() = plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + "/fakelibs/");
    ASSERT_EQ(StartReWire(512), 1);
    EXPECT_EQ(ReWirePlayState(), 0);
    ASSERT_TRUE(GetMainTimerHooks().idlePlugins);
    GetMainTimerHooks().idlePlugins(plat::os::GetTickCount() + 1000);
    EXPECT_EQ(ReWirePlayState(), 1);
    StopReWire();
    ::setenv("QOR_FAKE_REWIRE", "", 1);
    StopProgram();
}

namespace {

// A RIFF tree, enough to put a chunk into a saved project.
struct SyntRiffNode {
    std::string id, type;
    std::string data;
    std::vector<SyntRiffNode> kids;
    bool IsList() const { return id == "RIFF" || id == "LIST"; }
};

uint32_t SyntLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

std::vector<SyntRiffNode> ParseSyntRiff(const std::string& s, size_t at, size_t end) {
    std::vector<SyntRiffNode> out;
    while (at + 8 <= end) {
        SyntRiffNode c;
        c.id = s.substr(at, 4);
        const uint32_t size = SyntLe32(s, at + 4);
        const size_t body = at + 8, stop = std::min(end, body + size);
        if (c.IsList() && size >= 4) {
            c.type = s.substr(body, 4);
            c.kids = ParseSyntRiff(s, body + 4, stop);
        } else {
            c.data = s.substr(body, stop - body);
        }
        out.push_back(std::move(c));
        at = body + size + (size & 1);
    }
    return out;
}

std::string WriteSyntRiff(const std::vector<SyntRiffNode>& v) {
    std::string out;
    for (const SyntRiffNode& c : v) {
        const std::string body = c.IsList() ? c.type + WriteSyntRiff(c.kids) : c.data;
        out += c.id;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
        out += body;
        if (body.size() & 1) out += '\0';
    }
    return out;
}

// Puts a "synt" chunk after the first object record of the file's object list.
bool AddSyntChunk(std::vector<SyntRiffNode>& v, const std::string& state) {
    for (SyntRiffNode& c : v) {
        if (!c.IsList()) continue;
        if (c.type == "objs")
            for (size_t i = 0; i < c.kids.size(); ++i)
                if (c.kids[i].id == "objc") {
                    SyntRiffNode synt;
                    synt.id = "synt";
                    synt.data = state;
                    c.kids.insert(c.kids.begin() + static_cast<std::ptrdiff_t>(i) + 1, synt);
                    return true;
                }
        if (AddSyntChunk(c.kids, state)) return true;
    }
    return false;
}

}  // namespace

// Saved and read again, a synthesizer object gets its own instance record as a new
// object does (the same fields, file name and state); the "synt" chunk of the object
// hands its bytes to the library (code 5), which keeps them as its state (here: the
// level of its sine), and the started program plays the object at that level, equal
// to sox's sine. A copy of the read object shares its record.
TEST(SynthObjectPlay, AnObjectReadFromAProjectGetsItsOwnRecordAndItsSyntState) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    qortest::Shell("cp '" + std::string(QOR_BINARY_DIR) + "/fakelibs/Durmelin.so' '" + dir.Path() + "/Durmelin.so'");
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    InstallSynthesizerHosting();
    // As the started program wires it: an object made on a synthesizer track gets its record.
    GetInsertWaveHooks().createObjectInstrument = CreateSynthObjectInstrument;
    ASSERT_EQ(CreateGlobalInfo(), 1);
    constexpr int32_t kLength = 22050;
    ProjektRequest r = qortest::VirtualProjectRequest("state.VIP", 1, kLength, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* synth = nullptr;
    {
        const plat::vst::UserOpensFiles user(folder + "Durmelin.so");  // opened as the user opens it
        synth = OpenAudioFileByType((folder + "Durmelin.so").c_str());
    }
    ASSERT_NE(synth, nullptr);
    GI->gi_CurrentProject = synth;
    PlayListEntry* o = InsertWaveObject(vip, 0, 0, 0xC0C0C0, 0xC0C0C0, 0, nullptr, 0, nullptr, 1, 0);
    ASSERT_NE(o, nullptr);
    o->ple_EndZeit = kLength;
    o->ple_SourceEnd = o->ple_SourceStart + kLength;
    vip->pi_Length = kLength;
    GI->gi_CurrentProject = vip;
    ASSERT_NE(SynthObjectInstrument(o), nullptr);
    const std::array<uint8_t, kSynthRecordBytes> made = SynthObjectInstrument(o)->record;
    ASSERT_NE(SaveProjektFile(vip, folder + "state.VIP", 1, 0), nullptr);
    DeleteProjekt(vip);
    DeleteIfStillListed(synth);
    ASSERT_EQ(OpenSynthInstanceCount(), 0);

    // The object's state: a level of 8192 (a quarter of full scale) and four bytes more.
    const std::string state{"\x00\x20\x11\x22\x33\x44", 6};
    std::vector<SyntRiffNode> riff = ParseSyntRiff(qortest::ReadWholeFile(dir.File("state.VIP")), 0,
                                                   qortest::ReadWholeFile(dir.File("state.VIP")).size());
    ASSERT_TRUE(AddSyntChunk(riff, state));
    qortest::WriteTextFile(dir.File("state.VIP"), WriteSyntRiff(riff));

    // The fields the host fills (all but the tokens of the object and the callback, and
    // the user count) and the file name are as when the object was made; the tempo is
    // the project's; the chunk's size and bytes are the state.
    const auto expectRecord = [&](const char* file, const std::string& expectedState) {
        UserAnswersYes yes;  // to loading the library the project names
        ProjektInfo* back = LoadProjektFile(folder + file, 0, 0, 1, 0);
        ASSERT_NE(back, nullptr) << file;
        PlayListEntry* b = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(b, nullptr);
        SynthInstance* own = SynthObjectInstrument(b);
        ASSERT_NE(own, nullptr) << file;
        EXPECT_NE(own, SynthesizerInstanceOf(b->ple_Source));
        EXPECT_EQ(own->object, static_cast<void*>(b));
        // The load's undo copy of the track shares the record.
        const int32_t users = own->RefCount();
        EXPECT_EQ(users, 2);
        for (int32_t at = 0; at < 600; ++at)
            if ((at < 12 || at >= 20) && (at < 556 || at >= 560) && (at < 576 || at >= 580) && (at < 588 || at >= 592))
                EXPECT_EQ(own->record[at], made[at]) << file << " offset " << at;
        float tempo = 0;
        std::memcpy(&tempo, own->record.data() + 556, 4);
        EXPECT_EQ(tempo, 120.0f);  // the project's, given with the state
        uint32_t size = 0;
        std::memcpy(&size, own->record.data() + 576, 4);
        EXPECT_EQ(size, expectedState.size());
        for (int32_t at = 0; at < 64; ++at)
            EXPECT_EQ(own->record[600 + at],
                      at < static_cast<int32_t>(expectedState.size()) ? static_cast<uint8_t>(expectedState[at]) : 0)
                << file << " state byte " << at;
        // The state's level is what the object plays at.
        int16_t level = 0;
        std::memcpy(&level, own->record.data() + 600, 2);
        ExpectObjectRendersSine(back, b, level ? level : 16384.0);
        PlayListEntry* copy = DuplicateObject(b);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(SynthObjectInstrument(copy), own);
        EXPECT_EQ(own->RefCount(), users + 1);
        FreePlayListEntry(copy);
        EXPECT_EQ(own->RefCount(), users);
        // A copy into another project (the clipboard's copy and paste, option bit 0x1)
        // gets a record of its own: the same fields but the object's token, one user,
        // the copy as its object; freeing it leaves the original's record alone.
        ProjektRequest other = qortest::VirtualProjectRequest("other.VIP", 1, kLength, 44100, folder.c_str());
        ProjektInfo* elsewhere = CreateProjekt(&other);
        ASSERT_NE(elsewhere, nullptr);
        SampleInfo* into = HeadOf<SampleInfo>(&elsewhere->pi_TrackList);
        for (const uint32_t mode : {0x200105u, 0x200005u}) {
            ASSERT_EQ(CopyTrackObjectsInRange(back, HeadOf<SampleInfo>(&back->pi_TrackList), into, 0, kLength, mode), 1);
            PlayListEntry* pasted = TailOf<PlayListEntry>(&into->si_ObjectList);
            ASSERT_NE(pasted, nullptr);
            SynthInstance* mine = SynthObjectInstrument(pasted);
            ASSERT_NE(mine, nullptr) << mode;
            EXPECT_NE(mine, own);
            EXPECT_EQ(mine->RefCount(), 1);
            EXPECT_EQ(mine->object, static_cast<void*>(pasted));
            for (int32_t at = 0; at < kSrMidiNames; ++at)
                if ((at < kSrObject || at >= kSrObject + 4) && (at < kSrRefCount || at >= kSrRefCount + 4)) EXPECT_EQ(mine->record[at], own->record[at]) << "offset " << at;
        }
        EXPECT_EQ(own->RefCount(), users);
        const int32_t instances = OpenSynthInstanceCount();
        DeleteProjekt(elsewhere);
        EXPECT_EQ(OpenSynthInstanceCount(), instances - 2);
        EXPECT_EQ(own->RefCount(), users);
        ProjektInfo* source = b->ple_Source;
        DeleteProjekt(back);
        DeleteIfStillListed(source);
        EXPECT_EQ(OpenSynthInstanceCount(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(expectRecord("state.VIP", state));
    FreeAllPages();
    FreeGlobalInfo();

    ExpectPlayedWithoutTheLibrary(dir, "state.VIP");
}
