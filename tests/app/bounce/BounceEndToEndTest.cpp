// The offline mixdown as the program runs it: `Qor8_E --bounce=OUT.wav PROJECT`
// on sox-made material, compared frame by frame, every channel, with the real-time
// render of the same project to the file output device and with sox's own mix.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScaleCase.h"
#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

class BounceEndToEnd : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Runs the program with the arguments in the scratch folder (with `env`, settings
    // of environment variables, before it); its status and output.
    ProgramRun Run(const std::string& args, const std::string& env = "") {
        const std::string log = Path("bounce.log");
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) + " " + env +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                                Quote(NoDitherSettings(Path("Q.ini"))) + " " + args + " > " + Quote(log) + " 2>&1";
        ProgramRun r;
        const int w = std::system(cmd.c_str());
        if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
        r.log = ReadWholeFile(log);
        return r;
    }
    // A virtual project of two stereo tracks saved by the program's own functions,
    // objects placed by opening files into it, the project longer than its objects.
    void MakeProject(int32_t length, bool noise = true) {
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1 sine 441 sine 660 vol 0.4"));
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 24 " + Quote(Path("b.wav")) + " synth 0.8 sine 880 " + (noise ? "whitenoise" : "sine 5000") + " vol 0.35"));
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        const struct {
            const char* file;
            int32_t at, track;
        } objects[] = {{"a.wav", 2000, 0}, {"b.wav", 11025, 1}};
        for (const auto& o : objects) {
            v->pi_RangeInfo.ri_Left = o.at;
            v->pi_RangeInfo.ri_StartChannel = o.track;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path(o.file)).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                      nullptr, 1),
                      nullptr);
        }
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = length;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
        // sox's mix of the placed files, each at unity.
        ASSERT_TRUE(Sox("-D " + Quote(Path("a.wav")) + " -e floating-point -b 32 " + Quote(Path("pa.wav")) + " pad 2000s"));
        ASSERT_TRUE(Sox("-D " + Quote(Path("b.wav")) + " -e floating-point -b 32 " + Quote(Path("pb.wav")) + " pad 11025s"));
        ASSERT_TRUE(Sox("-D -m -v 1 " + Quote(Path("pa.wav")) + " -v 1 " + Quote(Path("pb.wav")) +
                        " -e floating-point -b 32 " + Quote(Path("sox.wav"))));
    }
    CrashLogCapture log;
    ScratchDir dir;
};

// Every output format equals the file-device render of the project (after its
// play-start fade) within the format's rounding, and sox's mix of the inputs; the
// whole-project bounce ends where the last object ends: the tail after it is silent.
TEST_F(BounceEndToEnd, BounceEqualsTheRealTimeRenderInEveryFormat) {
    MakeProject(200000);
    const ProgramRun played =
        RunProgram(dir.Path(), Path("song.VIP"), Path("played.wav"), "", NoDitherSettings(Path("Q.ini")));
    ASSERT_EQ(played.status, 0) << played.log;
    const WavData realTime = ReadWav(Path("played.wav"));
    const WavData soxMix = ReadWav(Path("sox.wav"));
    const int64_t lastObjectEnd = 11025 + 35280;  // b.wav: 0.8 s at 44100 Hz
    ASSERT_EQ(soxMix.frames, lastObjectEnd);
    const struct {
        const char* format;
        const char* precision;  // soxi -p
        double tolerance;       // half a step of the format, plus the 24-bit device's
    } cases[] = {
        {"float", "25", 1e-7}, {"32", "32", 1e-7}, {"24", "24", 1.2e-7}, {"16", "16", 0.5 / 32768 + 1e-7},
        {"8", "8", 0.5 / 128 + 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramRun run = Run(std::string("--bounce=out.wav --bounce-format=") + c.format + " song.VIP");
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(Shell("soxi -p " + Quote(Path("out.wav")) + " 2>/dev/null"), std::string(c.precision) + "\n");
        const WavData out = ReadWav(Path("out.wav"));
        ASSERT_EQ(out.frames, lastObjectEnd);
        AudioDiff d = CompareAudio(realTime, out, kStartFadeFrames);
        EXPECT_TRUE(d.problem.empty()) << d;
        double worst = 0.0;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max<double>(worst, std::fabs(out.At(f, ch) - realTime.At(f, ch)));
        EXPECT_LE(worst, c.tolerance);
        d = CompareAudio(out, soxMix);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, c.tolerance + kMixTolerance) << d;
    }
}

// The output file's extension chooses the exporter: an AIFF bounce, read back by
// sox, holds the same samples as the real-time render and sox's mix in each of
// its formats; an Ogg Vorbis bounce, decoded by sox, is that mix within the
// codec's loss on every channel, frame for frame.
TEST_F(BounceEndToEnd, BounceWritesAiffAndOggVorbisThroughTheirExporters) {
    MakeProject(200000, false);
    const ProgramRun played =
        RunProgram(dir.Path(), Path("song.VIP"), Path("played.wav"), "", NoDitherSettings(Path("Q.ini")));
    ASSERT_EQ(played.status, 0) << played.log;
    const WavData realTime = ReadWav(Path("played.wav"));
    const WavData soxMix = ReadWav(Path("sox.wav"));
    const struct {
        const char* format;
        const char* encoding;  // soxi -e
        const char* precision;
        double tolerance;
    } cases[] = {
        {"16", "Signed Integer PCM", "16", 0.5 / 32768 + 1e-7},
        {"24", "Signed Integer PCM", "24", 1.2e-7},
        {"32", "Signed Integer PCM", "32", 1e-7},
        {"float", "Floating Point PCM", "25", 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const ProgramRun run = Run(std::string("--bounce=out.aif --bounce-format=") + c.format + " song.VIP");
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(Shell("soxi -e " + Quote(Path("out.aif")) + " 2>/dev/null"), std::string(c.encoding) + "\n");
        EXPECT_EQ(Shell("soxi -p " + Quote(Path("out.aif")) + " 2>/dev/null"), std::string(c.precision) + "\n");
        ASSERT_TRUE(Sox("-D " + Quote(Path("out.aif")) + " -e floating-point -b 32 " + Quote(Path("aif.wav"))));
        const WavData out = ReadWav(Path("aif.wav"));
        ASSERT_EQ(out.frames, soxMix.frames);
        double worst = 0.0;
        for (int64_t f = kStartFadeFrames; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max<double>(worst, std::fabs(out.At(f, ch) - realTime.At(f, ch)));
        EXPECT_LE(worst, c.tolerance);
        const AudioDiff d = CompareAudio(out, soxMix);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, c.tolerance + kMixTolerance) << d;
    }
    const ProgramRun run = Run("--bounce=out.ogg song.VIP");
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Shell("soxi -t " + Quote(Path("out.ogg")) + " 2>/dev/null"), "vorbis\n");
    ASSERT_TRUE(Sox("-D " + Quote(Path("out.ogg")) + " -e floating-point -b 32 " + Quote(Path("ogg.wav"))));
    const WavData out = ReadWav(Path("ogg.wav"));
    ASSERT_EQ(out.frames, soxMix.frames);
    ASSERT_EQ(out.channels, 2);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        double signal = 0.0, error = 0.0;
        for (int64_t f = 0; f < out.frames; ++f) {
            const double ref = soxMix.At(f, ch), e = out.At(f, ch) - ref;
            signal += ref * ref;
            error += e * e;
        }
        ASSERT_GT(signal, 0.0);
        EXPECT_GT(10.0 * std::log10(signal / std::max(error, 1e-20)), 30.0) << "signal to coding error, dB";
    }
}

// Rate conversion during the bounce: the 44100 Hz project bounced at 48000 Hz at the
// default converter quality (the program's 64-tap polyphase kernel) equals sox's
// very-high-quality conversion of its own mix, sample by sample on both channels:
// the difference stays below -60 dB of the signal (the two converters' filters
// differ only near the band edge and in the ringing at the tones' onsets).
TEST_F(BounceEndToEnd, BounceAtAnotherRateMatchesSoxConversion) {
    MakeProject(60000, false);  // converters differ most near the band edge: tones only
    // 44101 Hz needs factors of 44101 and 44100 (a kernel of 2.8 million taps).
    for (const int rate : {48000, 44101}) {
        SCOPED_TRACE(rate);
        const std::string name = "out" + std::to_string(rate) + ".wav", soxName = "sox" + std::to_string(rate) + ".wav";
        const ProgramRun run = Run("--bounce=" + name + " --bounce-rate=" + std::to_string(rate) + " song.VIP");
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_TRUE(Sox("-D " + Quote(Path("sox.wav")) + " -e floating-point -b 32 " + Quote(Path(soxName)) +
                        " rate -v " + std::to_string(rate)));
        const WavData out = ReadWav(Path(name));
        const WavData ref = ReadWav(Path(soxName));
        ASSERT_EQ(out.rate, rate);
        EXPECT_NEAR(static_cast<double>(out.frames), static_cast<double>(ref.frames), 1.0);
        const int64_t frames = std::min(out.frames, ref.frames);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            double signal = 0.0, error = 0.0;
            for (int64_t f = 64; f < frames - 64; ++f) {
                const double e = out.At(f, ch) - ref.At(f, ch);
                signal += ref.At(f, ch) * ref.At(f, ch);
                error += e * e;
            }
            ASSERT_GT(signal, 0.0);
            EXPECT_LT(10.0 * std::log10(std::max(error, 1e-30) / signal), -60.0) << "difference to signal, dB";
        }
    }
}

// A 16-bit wave bounced to a 16-bit file at another rate goes through the
// converter's 16-bit entry: every sample equals sox's very-high-quality conversion
// of the same file within the converter's quality and the 16-bit rounding, the
// level (the entry's own scale back to +-1) and the last frames (the kernel's
// delay pushed out through the same entry) included; the length is sox's.
TEST_F(BounceEndToEnd, ASixteenBitBounceAtAnotherRateMatchesSoxConversion) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("w.wav")) +
                    " synth 1.5 sine 1000 sine 3000 vol 0.45 fade 0.01 1.5 0.01"));
    for (const int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        const std::string name = "w" + std::to_string(rate) + ".wav", soxName = "sw" + std::to_string(rate) + ".wav";
        const ProgramRun run =
            Run("--bounce=" + name + " --bounce-format=16 --bounce-rate=" + std::to_string(rate) + " w.wav");
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_TRUE(Sox("-D " + Quote(Path("w.wav")) + " -e floating-point -b 32 " + Quote(Path(soxName)) +
                        " rate -v " + std::to_string(rate)));
        const WavData out = ReadWav(Path(name));
        const WavData ref = ReadWav(Path(soxName));
        ASSERT_EQ(out.rate, rate);
        EXPECT_NEAR(static_cast<double>(out.frames), static_cast<double>(ref.frames), 1.0);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            double signal = 0.0, error = 0.0, worst = 0.0;
            for (int64_t f = 0; f < ref.frames; ++f) {
                const double e = out.At(f, ch) - ref.At(f, ch);
                signal += ref.At(f, ch) * ref.At(f, ch);
                error += e * e;
                worst = std::max(worst, std::fabs(e));
            }
            ASSERT_GT(signal, 0.0);
            EXPECT_LT(10.0 * std::log10(std::max(error, 1e-30) / signal), -60.0) << "difference to signal, dB";
            EXPECT_LT(worst, 8.0 / 32768.0) << "largest difference";
        }
    }
}

// A bounce of many long tracks renders far faster than real time and loses no block
// to silence: twelve tracks of tones, each of its own pitches and start, equal
// sox's mix on both channels, frame for frame.
TEST_F(BounceEndToEnd, AManyTrackBounceFasterThanRealTimeEqualsSoxMix) {
    QOR_SCALE_CASE();
    constexpr int kTracks = 12;
    constexpr int32_t kSeconds = 30;
    InstallEngineServices();
    ASSERT_EQ(InitEngine(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = VirtualProjectRequest("many.VIP", kTracks, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = kTracks;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    std::string mix = "-D -m";
    int32_t end = 0;
    for (int k = 0; k < kTracks; ++k) {
        const std::string name = "t" + std::to_string(k) + ".wav";
        const int32_t at = 1000 + 3001 * k;
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path(name)) + " synth " + std::to_string(kSeconds) +
                        " sine " + std::to_string(200 + 97 * k) + " sine " + std::to_string(310 + 131 * k) +
                        " vol 0.07"));
        v->pi_RangeInfo.ri_Left = at;
        v->pi_RangeInfo.ri_StartChannel = k;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path(name)).c_str(), nullptr, OPEN_HD, 1, nullptr, v, nullptr, 1),
                  nullptr);
        const std::string padded = "p" + std::to_string(k) + ".wav";
        ASSERT_TRUE(Sox("-D " + Quote(Path(name)) + " -e floating-point -b 32 " + Quote(Path(padded)) + " pad " +
                        std::to_string(at) + "s"));
        mix += " -v 1 " + Quote(Path(padded));
        end = std::max(end, at + kSeconds * 44100);
    }
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    v->pi_Length = end + 44100;
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "many.VIP").c_str()), 1);
    DeleteProjekt(v);
    CloseAllProjekts(0);
    ExitEngine();
    ASSERT_TRUE(Sox(mix + " -e floating-point -b 32 " + Quote(Path("sox.wav"))));
    const WavData soxMix = ReadWav(Path("sox.wav"));
    ASSERT_EQ(soxMix.frames, end);
    const ProgramRun run = Run("--bounce=out.wav --bounce-format=float many.VIP");
    ASSERT_EQ(run.status, 0) << run.log;
    const WavData out = ReadWav(Path("out.wav"));
    ASSERT_EQ(out.frames, end);
    const AudioDiff d = CompareAudio(out, soxMix);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, kMixTolerance) << d;
    // With fewer render threads and windows of two tracks a thread (three and two windows
    // a block), the sources of the later windows read ahead while the windows before
    // render: the same bytes.
    const std::string first = ReadWholeFile(Path("out.wav"));
    for (const char* threads : {"2", "3"}) {
        SCOPED_TRACE(threads);
        const ProgramRun again = Run("--bounce=again.wav --bounce-format=float many.VIP",
                                     std::string("QOR8_BOUNCE_WINDOW=1 QOR8_BOUNCE_THREADS=") + threads);
        ASSERT_EQ(again.status, 0) << again.log;
        EXPECT_TRUE(ReadWholeFile(Path("again.wav")) == first);
    }
}

// A mixdown only reads its sources: an edit list over fresh WAVs leaves their folder
// exactly as it was (no peak files, no headers, no temporary files, the same times),
// and mixes the same bytes as over sources whose peak files and headers the program
// built before. Read-only sources stay read-only, and no file of either folder is
// opened for writing (which the folder's watch sees even where the run may write
// read-only files).
TEST_F(BounceEndToEnd, ABounceLeavesItsSourceFoldersUntouched) {
    struct Entry {
        std::string name;
        uintmax_t size;
        std::filesystem::file_time_type time;
        bool operator==(const Entry&) const = default;
    };
    auto listing = [](const std::string& folder) {
        std::vector<Entry> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back({e.path().filename().string(), e.file_size(), e.last_write_time()});
        std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return out;
    };
    auto edl = [&](const std::string& folder, const std::string& file) {
        std::string text = "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n";
        for (int k = 1; k <= 3; ++k) text += "\"" + plat::os::ToWindowsPath(folder + "/s" + std::to_string(k) + ".wav") + "\"\r\n";
        for (int k = 1; k <= 3; ++k)
            text += "Track " + std::to_string(k) + " \"T" + std::to_string(k) + "\"\r\n" + std::to_string(k) + " " +
                    std::to_string(k) + " 0 44100 0 44100 0.00\r\n";
        std::ofstream(Path(file), std::ios::binary) << text;
    };
    // The same sources in both folders.
    ASSERT_TRUE(std::filesystem::create_directory(Path("fresh")));
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("fresh/s" + std::to_string(k) + ".wav")) +
                        " synth 1 sine " + std::to_string(300 + 211 * k) + " vol 0.2"));
    std::filesystem::copy(Path("fresh"), Path("known"));
    edl(Path("fresh"), "fresh.edl");
    edl(Path("known"), "known.edl");
    // The program builds the peak files and headers of the known sources.
    InstallEngineServices();
    ASSERT_EQ(InitEngine(), 1);
    for (int k = 1; k <= 3; ++k) {
        ProjektInfo* w = OpenWaveProjekt(plat::os::ToWindowsPath(Path("known/s" + std::to_string(k) + ".wav")).c_str(),
                                         nullptr, OPEN_HD, 1, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(w, nullptr);
    }
    CloseAllProjekts(0);
    ExitEngine();
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                          std::filesystem::perms::others_read;
    for (const std::string sub : {"fresh", "known"})
        for (const auto& e : std::filesystem::directory_iterator(Path(sub)))
            std::filesystem::permissions(e.path(), readOnly);
    const std::vector<Entry> fresh = listing(Path("fresh")), known = listing(Path("known"));
    ASSERT_GT(known.size(), fresh.size());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    for (const std::string sub : {"fresh", "known"})
        ASSERT_GE(inotify_add_watch(watch, Path(sub).c_str(),
                                    IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVE),
                  0);
    for (const std::string sub : {"fresh", "known"}) {
        const ProgramRun run = Run("--bounce=" + sub + ".wav --bounce-format=24 " + sub + ".edl");
        ASSERT_EQ(run.status, 0) << run.log;
    }
    std::string touched;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            touched += std::string(e->len ? e->name : "(folder)") + " mask " + std::to_string(e->mask) + "\n";
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    close(watch);
    EXPECT_EQ(touched, "");
    for (const std::string sub : {"fresh", "known"})
        for (const auto& e : std::filesystem::directory_iterator(Path(sub)))
            EXPECT_EQ(std::filesystem::status(e.path()).permissions(), readOnly) << e.path();
    EXPECT_TRUE(listing(Path("fresh")) == fresh);
    EXPECT_TRUE(listing(Path("known")) == known);
    const std::string a = ReadWholeFile(Path("fresh.wav")), b = ReadWholeFile(Path("known.wav"));
    EXPECT_GT(a.size(), 44100u * 6);
    EXPECT_TRUE(a == b);
}

// A mixdown leaves the partner channel to the sessions the user works in: a file
// where the channel's socket would lie stays as it was (a listener takes the path
// over), while a play of the same edit list listens there and removes it at its end.
TEST_F(BounceEndToEnd, ABounceLeavesThePartnerChannelToSessions) {
    char run[] = "/tmp/qpcXXXXXX";  // short: a socket's path holds at most 107 bytes
    ASSERT_NE(mkdtemp(run), nullptr);
    const std::string socket = std::string(run) + "/Qor8_E-partners.sock";
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("s.wav")) + " synth 0.5 sine 440 vol 0.2"));
    std::ofstream(Path("one.edl"), std::ios::binary)
        << "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n\""
        << plat::os::ToWindowsPath(Path("s.wav")) << "\"\r\nTrack 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n";
    std::ofstream(socket) << "stale";
    const std::string env = std::string("XDG_RUNTIME_DIR=") + run;
    const ProgramRun bounce = Run("--bounce=out.wav one.edl", env);
    ASSERT_EQ(bounce.status, 0) << bounce.log;
    EXPECT_EQ(ReadWholeFile(socket), "stale");
    const ProgramRun play = Run("one.edl", env + " QOR_AUDIO=file:" + Quote(Path("play.wav")));
    ASSERT_EQ(play.status, 0) << play.log;
    EXPECT_FALSE(std::filesystem::exists(socket));
    std::filesystem::remove_all(run);
}

// Bad requests end with a message that names the problem, and no file.
TEST_F(BounceEndToEnd, BadBounceRequestsAreRefused) {
    MakeProject(60000);
    for (const std::string& args : {std::string("--bounce=x.wav --bounce-format=12 song.VIP"), std::string("--bounce=x.wav"),
                                    std::string("--bounce=x.wav missing.VIP"),
                                    std::string("--bounce=x.aif --bounce-format=8 song.VIP"),
                                    std::string("--bounce=x.mp3 song.VIP"), std::string("--bounce=x song.VIP")}) {
        SCOPED_TRACE(args);
        const ProgramRun run = Run(args);
        EXPECT_NE(run.status, 0) << run.log;
        EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(Path("x.wav"))));
        EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(Path("x.aif"))));
        EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(Path("x.mp3"))));
        EXPECT_FALSE(plat::os::PathExists(plat::os::ToWindowsPath(Path("x"))));
        if (args.find("x.mp3") != std::string::npos) EXPECT_NE(run.log.find(".wav, .aif, .aiff, .aifc or .ogg"), std::string::npos) << run.log;
    }
}

}  // namespace
}  // namespace qortest
