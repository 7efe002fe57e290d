// The program as a user runs it: `Qor8_E FILE` on sox-made material plays
// through the file output device, and what it played is compared frame by
// frame, every channel, with a reference that sox made from the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/render/ObjectRender.h"
#include "engine/Lists.h"
#include "engine/files/ReaderAccess.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/Startup.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

// One object of an edit list: source file, track, play-in, record span, gain.
struct EdlObject {
    std::string file;
    int track;
    int64_t playIn, recordIn, recordOut;
    double gainDb;
};

class EndToEnd : public ::testing::Test {
protected:
    // The engine started in a test keeps its temporary files in the scratch folder.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        oldTmp = tmp ? tmp : "";
        setenv("TMPDIR", dir.Path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", oldTmp.c_str(), 1);
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    // A sox-made source in the scratch folder.
    void Make(const std::string& name, const std::string& format, const std::string& synth) {
        ASSERT_TRUE(Sox("-n " + format + " " + Quote(Path(name)) + " synth " + synth));
    }
    // The edit list of the objects, tracks numbered from 1; `extra` follows the objects.
    std::string EditList(int rate, const std::vector<EdlObject>& objects, int tracks, const std::string& extra = "") {
        std::vector<std::string> sources;
        std::string text = "TRUV EDL File Format Version 1.20\nSample Rate: " + std::to_string(rate) +
                           "\nSource Table Entries:\n";
        auto number = [&](const std::string& f) {
            for (size_t i = 0; i < sources.size(); ++i)
                if (sources[i] == f) return static_cast<int>(i + 1);
            sources.push_back(f);
            return static_cast<int>(sources.size());
        };
        for (const EdlObject& o : objects) number(o.file);
        for (const std::string& f : sources) text += "\"" + plat::os::ToWindowsPath(Path(f)) + "\"\n";
        for (int t = 1; t <= tracks; ++t) {
            text += "Track " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n";
            for (const EdlObject& o : objects) {
                if (o.track != t) continue;
                const int64_t span = o.recordOut - o.recordIn;
                char line[200];
                std::snprintf(line, sizeof line, "%d %d %lld %lld %lld %lld %.2f\n", number(o.file), t,
                              static_cast<long long>(o.playIn), static_cast<long long>(o.playIn + span),
                              static_cast<long long>(o.recordIn), static_cast<long long>(o.recordOut), o.gainDb);
                text += line;
            }
        }
        return text + extra;
    }
    // sox's rendering of one object: the record span at its gain, moved to its
    // play-in, as a stereo float file.
    std::string Placed(const EdlObject& o, int index) {
        const std::string out = Path("ref-" + std::to_string(index) + ".wav");
        const std::string channels = Shell("soxi -c " + Quote(Path(o.file))) == "1\n" ? " remix 1 1" : "";
        char gain[40];
        std::snprintf(gain, sizeof gain, "%.2f", o.gainDb);
        Sox("-D " + Quote(Path(o.file)) + " -e floating-point -b 32 " + Quote(out) + " trim " +
            std::to_string(o.recordIn) + "s " + std::to_string(o.recordOut - o.recordIn) + "s" + channels + " vol " +
            gain + "dB pad " + std::to_string(o.playIn) + "s");
        return out;
    }
    // sox -m of the placed objects, each at unity (not sox's 1/n).
    WavData Mix(const std::vector<EdlObject>& objects) {
        std::string args = "-D -m";
        for (size_t i = 0; i < objects.size(); ++i) args += " -v 1 " + Quote(Placed(objects[i], static_cast<int>(i)));
        if (objects.size() == 1) args = "-D " + Quote(Placed(objects[0], 0));
        Sox(args + " -e floating-point -b 32 " + Quote(Path("reference.wav")));
        return ReadWav(Path("reference.wav"));
    }
    // The program plays `file` as sox mixes the objects, every channel and frame
    // after the play-start fade.
    void ExpectPlaysAsTheMix(const std::string& file, const std::vector<EdlObject>& objects) {
        const WavData ref = Mix(objects);
        const WavData played = Play(file);
        const AudioDiff d = CompareAudio(played, ref, kStartFadeFrames);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, kMixTolerance) << d;
    }
    WavData Play(const std::string& file, int expectStatus = 0, const std::string& env = "") {
        const ProgramRun run = RunProgram(dir.Path(), Path(file), Path("played.wav"), env, NoDitherSettings(Path("Q.ini")));
        EXPECT_EQ(run.status, expectStatus) << run.log;
        return ReadWav(Path("played.wav"));
    }
    CrashLogCapture log;  // the engine started in the test writes its crash log here
    ScratchDir dir;       // (the same folder: made after the log's, so it is not removed)
    std::string oldTmp;
};

// Three tracks, mono and stereo sources of two rates' worth of material, offsets,
// trims and object gains, one track with two objects.
TEST_F(EndToEnd, EditListPlaysAsSoxMixesTheSameFiles) {
    Make("a.wav", "-r 44100 -c 2 -b 16", "1.2 sine 441 sine 660 vol 0.45");
    Make("b.wav", "-r 44100 -c 1 -b 16", "1 sine 550 vol 0.3");
    Make("c.wav", "-r 44100 -c 2 -b 24", "1 whitenoise vol 0.2");
    const std::vector<EdlObject> objects = {
        {"a.wav", 1, 4410, 2205, 28665, -6.0},
        {"a.wav", 1, 40000, 0, 10000, 0.0},
        {"b.wav", 2, 8820, 0, 44100, 0.0},
        {"c.wav", 3, 0, 1000, 31000, -3.5},
    };
    WriteTextFile(Path("mix.edl"), EditList(44100, objects, 3));
    ExpectPlaysAsTheMix("mix.edl", objects);
}

// "Volume for Track" and "Pan for Track" with a single point set the track's
// mixer words: volume in dB, pan 0..2 with 1 the centre (below 1 lowers the left).
TEST_F(EndToEnd, EditListTrackVolumeAndPanAreHeard) {
    Make("a.wav", "-r 44100 -c 2 -b 16", "0.5 sine 441 sine 660 vol 0.45");
    const struct {
        double volumeDb, pan;
        const char* remix;  // what sox does for the pan
    } cases[] = {
        {0.0, 1.0, "remix 1 2"},
        {-6.0, 1.0, "remix 1 2"},
        {-20.0, 0.5, "remix 1v0.5 2"},
        {0.0, 1.5, "remix 1 2v0.5"},
    };
    const std::vector<EdlObject> objects = {{"a.wav", 1, 1000, 0, 22050, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volumeDb) + " dB, pan " + std::to_string(c.pan));
        char curves[200];
        std::snprintf(curves, sizeof curves, "Volume for Track 1\n0 %.1f\nPan for Track 1\n0 %.2f\n", c.volumeDb, c.pan);
        WriteTextFile(Path("level.edl"), EditList(44100, objects, 1, curves));
        // The mixer word is 65535 x 10^(dB / 20) - 32768 cut to an integer: the gain it stands for.
        const double word = std::trunc(65535.0 * std::pow(10.0, c.volumeDb / 20.0)) - 32768.0;
        const double gain = (word + 32768.0) / 65535.0;
        Sox("-D " + Quote(Placed(objects[0], 0)) + " -e floating-point -b 32 " + Quote(Path("reference.wav")) + " " +
            c.remix + " vol " + std::to_string(gain));
        const WavData played = Play("level.edl");
        const AudioDiff d = CompareAudio(played, ReadWav(Path("reference.wav")), kStartFadeFrames);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, kMixTolerance) << d;
    }
}

// A source of another rate plays for its whole length at its pitch: sox's own
// rate conversion is the reference (both interpolate, so the tolerance is that
// of two different converters on a 1 kHz tone).
TEST_F(EndToEnd, SourceOfAnotherRatePlaysWholeAtItsPitch) {
    const struct {
        int sourceRate, projectRate;
    } cases[] = {{44100, 48000}, {48000, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceRate) + " Hz in " + std::to_string(c.projectRate) + " Hz");
        Make("s.wav", "-r " + std::to_string(c.sourceRate) + " -c 2 -b 16", "1 sine 1000 sine 1500 vol 0.5");
        const int64_t frames = c.sourceRate;  // one second
        const int64_t played = c.projectRate;
        const std::string list = "TRUV EDL File Format Version 1.20\nSample Rate: " + std::to_string(c.projectRate) +
                                 "\nSource Table Entries:\n\"" + plat::os::ToWindowsPath(Path("s.wav")) +
                                 "\"\nTrack 1 \"T1\"\n1 1 0 " + std::to_string(played) + " 0 " +
                                 std::to_string(frames) + " 0\n";
        WriteTextFile(Path("rate.edl"), list);
        Sox("-D " + Quote(Path("s.wav")) + " -e floating-point -b 32 " + Quote(Path("reference.wav")) + " rate -v " +
            std::to_string(c.projectRate));
        const WavData ref = ReadWav(Path("reference.wav"));
        const WavData out = Play("rate.edl");
        ASSERT_EQ(out.rate, c.projectRate);
        // Sound up to the end of the second, none after it.
        double lastSecondTenth = 0.0, after = 0.0;
        for (int64_t f = played - played / 10; f < played - 8; ++f) lastSecondTenth = std::max<double>(lastSecondTenth, std::fabs(out.At(f, 0)));
        for (int64_t f = played + 8; f < out.frames; ++f) after = std::max<double>(after, std::fabs(out.At(f, 0)));
        EXPECT_GT(lastSecondTenth, 0.45);
        EXPECT_EQ(after, 0.0);
        // Sample by sample against sox's conversion, after the start fade and
        // away from the end.
        const AudioDiff d = CompareAudio(out, ref, kStartFadeFrames);
        EXPECT_TRUE(d.problem.empty()) << d;
        double worst = 0.0;
        for (int64_t f = kStartFadeFrames; f < played - 64; ++f)
            for (int ch = 0; ch < 2; ++ch) worst = std::max<double>(worst, std::fabs(out.At(f, ch) - ref.At(f, ch)));
        EXPECT_LT(worst, 0.01);
    }
}

// A virtual project made and saved through the program's own functions: two
// stereo tracks with objects placed by opening files into the project.
TEST_F(EndToEnd, SavedVirtualProjectPlaysAsSoxMixesItsFiles) {
    Make("a.wav", "-r 44100 -c 2 -b 16", "1 sine 441 sine 660 vol 0.4");
    Make("b.wav", "-r 44100 -c 2 -b 16", "0.8 sine 880 sine 330 vol 0.35");
    const std::vector<EdlObject> objects = {
        {"a.wav", 1, 2000, 0, 44100, 0.0},
        {"b.wav", 2, 11025, 0, 35280, 0.0},
    };
    {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("made.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;  // two stereo tracks
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        for (const EdlObject& o : objects) {
            v->pi_RangeInfo.ri_Left = static_cast<int32_t>(o.playIn);
            v->pi_RangeInfo.ri_StartChannel = o.track - 1;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path(o.file)).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                      nullptr, 1),
                      nullptr);
        }
        // The cursor goes back to the start: the program plays from it.
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = 50000;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "made.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    ExpectPlaysAsTheMix("made.VIP", objects);
}

// An edit list imported and saved as a virtual project plays back like the edit list.
TEST_F(EndToEnd, ImportedEditListSavedAsProjectPlaysBack) {
    Make("a.wav", "-r 44100 -c 2 -b 16", "1 sine 441 sine 660 vol 0.45");
    Make("b.wav", "-r 44100 -c 1 -b 16", "1 sine 550 vol 0.3");
    const std::vector<EdlObject> objects = {
        {"a.wav", 1, 4410, 2205, 28665, -6.0},
        {"b.wav", 2, 8820, 0, 44100, 0.0},
    };
    WriteTextFile(Path("list.edl"), EditList(44100, objects, 2));
    {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(Path("list.edl")), MMIO_READ, 0);
        ASSERT_NE(h, nullptr);
        EdlImportResult imported;
        ReadEdlFile(h, "list", &imported);
        CloseWaveFile(h);
        ASSERT_NE(imported.project, nullptr);
        EXPECT_EQ(imported.objects, 2);
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(imported.project, plat::os::ToWindowsPath(Path("saved.VIP")).c_str()), 1);
        DeleteProjekt(imported.project);
        CloseAllProjekts(0);
        ExitEngine();
    }
    ExpectPlaysAsTheMix("saved.VIP", objects);
}

// A WAV or AIFF opened on its own plays back exactly as the file holds it; the start
// loads no decoder library (ffmpeg's or libmpg123) for these formats. Playing leaves
// the file's bytes as they were: the formats whose wave project may write back into
// the file (wider than 16 bits, 64-bit float) are played twice and give the same
// sound the second time.
TEST_F(EndToEnd, AudioFilesPlayBackAsTheyAre) {
    const struct {
        const char* name;
        const char* format;
        bool twice;
    } cases[] = {
        {"s16.wav", "-r 44100 -c 2 -b 16", false},
        {"m16.wav", "-r 22050 -c 1 -b 16", false},
        {"s24.wav", "-r 48000 -c 2 -b 24", true},
        {"s32.wav", "-r 48000 -c 2 -b 32 -e signed-integer", true},
        {"m32.wav", "-r 96000 -c 1 -b 32 -e signed-integer", false},
        {"p32.wav", "-t wavpcm -r 22050 -c 2 -b 32 -e signed-integer", true},
        {"f32.wav", "-r 44100 -c 2 -b 32 -e floating-point", false},
        {"f64.wav", "-r 44100 -c 2 -b 64 -e floating-point", true},
        {"m64.wav", "-r 22050 -c 1 -b 64 -e floating-point", false},
        {"song.aiff", "-r 44100 -c 2 -b 16", false},
        {"song.aifc", "-r 44100 -c 2 -b 16 -e signed-integer", false},
        {"mono.aif", "-r 32000 -c 1 -b 16", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.name, c.format, "0.3 sine 300 sine 410 vol 0.6");
        const std::vector<uint8_t> bytes = ReadFileBytes(Path(c.name));
        const WavData ref = ReadWav(Path(c.name));
        // The dynamic linker's record of the objects it loads, one file a process.
        const std::string linked = Path("linked");
        for (int play = 0; play < (c.twice ? 2 : 1); ++play) {
            SCOPED_TRACE(play == 0 ? "first play" : "second play");
            const WavData played = Play(c.name, 0, play == 0 ? "LD_DEBUG=files LD_DEBUG_OUTPUT=" + Quote(linked) : "");
            if (play == 0) {
                const std::string loads = Shell("cat " + Quote(linked) + ".* && rm -f " + Quote(linked) + ".*");
                EXPECT_NE(loads.find("file="), std::string::npos) << "no record of the loaded objects";
                EXPECT_EQ(loads.find("libav"), std::string::npos);
                EXPECT_EQ(loads.find("libmpg123"), std::string::npos);
            }
            const AudioDiff d = CompareAudio(played, ref);
            EXPECT_TRUE(d.problem.empty()) << d;
            EXPECT_LT(d.max, 1e-6) << d;
            EXPECT_TRUE(ReadFileBytes(Path(c.name)) == bytes) << "the played file was written";
        }
    }
}

// A 64-bit float file cut short in its wave project is written with its own 8-byte
// values: the file holds the frames kept, as they were, and plays back as them.
TEST_F(EndToEnd, ASixtyFourBitFileCutInItsProjectKeepsItsFrames) {
    Make("f64.wav", "-r 22050 -c 2 -b 64 -e floating-point", "0.5 sine 300 sine 410 vol 0.6");
    WavData ref = ReadWav(Path("f64.wav"));
    const int64_t keep = 4000;
    ASSERT_GT(ref.frames, keep);
    {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        ProjektInfo* w = OpenWaveProjekt(plat::os::ToWindowsPath(Path("f64.wav")).c_str(), nullptr, OPEN_AUDIO, 1,
                                         nullptr, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        SampleInfo* si = HeadOf<SampleInfo>(&w->pi_TrackList);
        ASSERT_NE(si, nullptr);
        EXPECT_TRUE(si->si_Flags & SF_READER);
        ASSERT_EQ(SetSampleSizeSub(si, keep * 2, 0), 1);
        w->pi_Length = static_cast<int32_t>(keep);
        DeleteProjekt(w);
        CloseAllProjekts(0);
        ExitEngine();
    }
    EXPECT_EQ(Shell("soxi -s " + Quote(Path("f64.wav"))), std::to_string(keep) + "\n");
    ref.samples.resize(static_cast<size_t>(keep) * 2);
    ref.frames = keep;
    EXPECT_TRUE(ReadWav(Path("f64.wav")).samples == ref.samples);
    const AudioDiff d = CompareAudio(Play("f64.wav"), ref);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 1e-6) << d;
}

// Two overlapping objects cut from one IMA ADPCM file, about to play at the same time,
// read through readers of their own: the first of them gets a private reader that
// reads what ffmpeg decodes, the other keeps the project's, a third outside the range
// none, and the first gives its reader up when it no longer plays. Played, the list
// sounds as sox mixes ffmpeg's decode of the file.
TEST_F(EndToEnd, OverlappingObjectsOfOneAdpcmFileReadThroughReadersOfTheirOwn) {
    Make("src.wav", "-r 44100 -c 2 -b 16", "1.2 sine 441 sine 660 vol 0.4");
    ASSERT_TRUE(Sox(Quote(Path("src.wav")) + " -e ima-adpcm " + Quote(Path("ima.wav"))));
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + Quote(Path("ima.wav")) + " -c:a pcm_s16le " + Quote(Path("dec.wav")) +
                    " >/dev/null 2>&1; echo $?"),
              "0\n");
    const std::string raw = Shell("ffmpeg -v error -i " + Quote(Path("ima.wav")) + " -f s16le - 2>/dev/null");
    std::vector<EdlObject> objects = {
        {"ima.wav", 1, 2000, 0, 30000, 0.0},
        {"ima.wav", 2, 12000, 5000, 35000, 0.0},
        {"ima.wav", 1, 60000, 0, 5000, 0.0},
    };
    WriteTextFile(Path("list.edl"), EditList(44100, objects, 2));
    {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(Path("list.edl")), MMIO_READ, 0);
        ASSERT_NE(h, nullptr);
        EdlImportResult imported;
        ReadEdlFile(h, "list", &imported);
        CloseWaveFile(h);
        ProjektInfo* v = imported.project;
        ASSERT_NE(v, nullptr);
        SampleInfo* t1 = HeadOf<SampleInfo>(&v->pi_TrackList);
        ASSERT_TRUE(t1 && NextOf(t1));
        PlayListEntry* a = HeadOf<PlayListEntry>(&t1->si_ObjectList);
        PlayListEntry* c = a ? NextOf(a) : nullptr;
        PlayListEntry* b = HeadOf<PlayListEntry>(&NextOf(t1)->si_ObjectList);
        ASSERT_TRUE(a && b && c);
        ASSERT_EQ(a->ple_Sample, b->ple_Sample);
        std::vector<int16_t> first(4);
        ASSERT_EQ(ReadPosition(a->ple_Sample, first.data(), 8, 0), 1);  // the project's reader is attached
        const auto prepare = GetObjectRenderHooks().PrepareDecodedRange;
        ASSERT_NE(prepare, nullptr);
        prepare(v, a, 15000, 16024);
        prepare(v, b, 15000, 16024);
        ASSERT_NE(a->ple_Reader, nullptr);
        EXPECT_EQ(b->ple_Reader, nullptr);
        EXPECT_EQ(c->ple_Reader, nullptr);
        std::vector<int16_t> own(30000 * 2);
        {
            std::lock_guard<std::mutex> turn(ReaderAccess(a->ple_Reader));
            ASSERT_EQ(a->ple_Reader->ReadFrames(0, own.data(), static_cast<int64_t>(own.size()) * 2),
                      static_cast<int64_t>(own.size()) * 2);
        }
        ASSERT_GE(raw.size(), own.size() * 2);
        EXPECT_EQ(std::memcmp(own.data(), raw.data(), own.size() * 2), 0);
        // Past the first object's end it gives its reader up; the other gets none.
        prepare(v, b, 35000, 36024);
        EXPECT_EQ(a->ple_Reader, nullptr);
        EXPECT_EQ(b->ple_Reader, nullptr);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    for (EdlObject& o : objects) o.file = "dec.wav";
    const WavData ref = Mix(objects);
    const WavData played = Play("list.edl");
    const AudioDiff d = CompareAudio(played, ref, kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, kMixTolerance) << d;
}

// An Ogg Vorbis file made by sox or ffmpeg plays as the decoders decode it: each value
// equal to sox's decode, within one 16-bit step of ffmpeg's over what ffmpeg delivers.
TEST_F(EndToEnd, OggVorbisFilesPlayAsTheDecodersDecodeThem) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + Quote(Path("sox.ogg")) + " synth 1.5 sine 300 sine 410 vol 0.6"));
    ASSERT_TRUE(Sox("-n -r 22050 -c 1 " + Quote(Path("mono.ogg")) + " synth 1 pinknoise vol 0.8"));
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=1.2:sample_rate=48000 "
                           "-ac 2 -c:a libvorbis -q:a 4 " + Quote(Path("ffmpeg.ogg")) + " 2>/dev/null").c_str()),
              0);
    for (const char* name : {"sox.ogg", "mono.ogg", "ffmpeg.ogg"}) {
        SCOPED_TRACE(name);
        const std::string before = ReadWholeFile(Path(name));
        const WavData played = Play(name);
        const WavData sox = ReadWav(Path(name));
        const AudioDiff d = CompareAudio(played, sox);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, 1e-6) << d;
        ASSERT_TRUE(std::system(("ffmpeg -v error -y -i " + Quote(Path(name)) + " -c:a pcm_s16le " +
                                 Quote(Path("ffmpeg-ref.wav")) + " 2>/dev/null").c_str()) == 0);
        const WavData ffmpeg = ReadWav(Path("ffmpeg-ref.wav"));
        ASSERT_EQ(ffmpeg.channels, played.channels);
        ASSERT_GT(ffmpeg.frames, sox.frames * 9 / 10);
        double worst = 0.0;
        for (int64_t f = 0; f < ffmpeg.frames; ++f)
            for (int c = 0; c < ffmpeg.channels; ++c) worst = std::max(worst, std::fabs(double(played.At(f, c)) - ffmpeg.At(f, c)));
        EXPECT_LE(worst, 1.0 / 32768 + 1e-9);
        EXPECT_EQ(ReadWholeFile(Path(name)), before);
    }
}

// A file the program cannot play ends it with a non-zero status and a message
// that names the file and says why.
TEST_F(EndToEnd, FailedPlayEndsWithAnErrorStatus) {
    WriteTextFile(Path("broken.wav"), "RIFF\x10\0\0\0WAVEjunk");
    WriteTextFile(Path("missing-source.edl"), "TRUV EDL File Format Version 1.20\nSample Rate: 44100\n"
                                              "Source Table Entries:\n\"" +
                                                  plat::os::ToWindowsPath(Path("nowhere.wav")) +
                                                  "\"\nTrack 1 \"T1\"\n1 1 0 100 0 100 0\n");
    for (const char* name : {"broken.wav", "nothing-here.wav", "missing-source.edl"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = RunProgram(dir.Path(), Path(name), Path("played.wav"));
        EXPECT_NE(run.status, 0) << run.log;
        EXPECT_NE(run.log.find(name), std::string::npos) << run.log;
    }
}

}  // namespace
}  // namespace qortest
