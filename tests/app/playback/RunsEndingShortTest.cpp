// Runs of the program whose output would end short say so: a play to the file device
// on a full disk, a source cut while it plays, a cut AIFF or AIFC, and a mixdown of
// many tracks under a low limit of open files (which the program raises to the hard
// limit, and which, where it cannot, fails at once naming the source and the reason).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ScaleCase.h"
#include "EndToEndSupport.h"
#include "app/SongVipFixture.h"
#include "storage/AudioFileFixture.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/LoadSave.h"

namespace qortest {
namespace {

class RunsEndingShort : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.File(name); }
    // Runs the program with `args` in the scratch folder, `env` before it; `before`
    // runs in the same shell first (limits set for the program only).
    ProgramRun Run(const std::string& args, const std::string& env, const std::string& before = "") {
        const std::string log = Path("run.log");
        const std::string cmd = "cd " + Quote(dir.Path()) + " || exit 90\n" + (before.empty() ? "" : before + "\n") +
                                "TMPDIR=" + Quote(dir.Path()) + " " + env + " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless " + args + " > " +
                                Quote(log) + " 2>&1";
        ProgramRun r;
        const int w = std::system(("sh -c " + Quote(cmd)).c_str());
        if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
        r.log = ReadWholeFile(log);
        return r;
    }
    // Writes `tracks` stereo 16-bit WAVs of a quarter second at 8 kHz, a tone each,
    // the edit list many.edl of one track a source and sox's mix of them, sox.wav.
    void WriteManyTracks(int tracks) {
        constexpr uint32_t kFrames = 2000;
        // Every track's tone (its own pitch on both channels) comes from one sox run, as
        // the channel pairs of one 16-bit raw stream (a sox start each would cost more than
        // the mix); each pair becomes a stereo WAV of its own.
        std::string tones;
        for (int i = 1; i <= tracks; ++i) tones += " sine " + std::to_string(100 + 7 * i) + " sine " + std::to_string(100 + 7 * i);
        EXPECT_TRUE(Sox("-n -r 8000 -c " + std::to_string(2 * tracks) + " -b 16 -e signed-integer -t raw " +
                        Quote(Path("tones.raw")) + " synth 0.25" + tones + " vol 0.002"));
        const std::string raw = ReadWholeFile(Path("tones.raw"));
        EXPECT_EQ(raw.size(), size_t{kFrames} * tracks * 4);
        std::string edl = "TRUV EDL File Format Version 1.20\nSample Rate: 8000\nSource Table Entries:\n";
        std::string mix = "-m";
        for (int i = 1; i <= tracks; ++i) {
            const std::string name = "t" + std::to_string(i) + ".wav";
            std::string wav = "RIFF";
            const auto put = [&wav](uint32_t v, int bytes) {
                for (int b = 0; b < bytes; ++b) wav += static_cast<char>((v >> (8 * b)) & 0xff);
            };
            put(36 + kFrames * 4, 4);
            wav += "WAVEfmt ";
            put(16, 4), put(1, 2), put(2, 2), put(8000, 4), put(8000 * 4, 4), put(4, 2), put(16, 2);
            wav += "data";
            put(kFrames * 4, 4);
            for (uint32_t f = 0; f < kFrames; ++f) wav.append(raw, (size_t{f} * tracks + (i - 1)) * 4, 4);
            WriteTextFile(Path(name), wav);
            edl += "\"" + Path(name) + "\"\n";
            mix += " -v 1 " + Quote(Path(name));
        }
        for (int i = 1; i <= tracks; ++i)
            edl += "Track " + std::to_string(i) + " \"T" + std::to_string(i) + "\"\n" + std::to_string(i) + " " +
                   std::to_string(i) + " 0 2000 0 2000\n";
        WriteTextFile(Path("many.edl"), edl);
        EXPECT_TRUE(Sox(mix + " -e floating-point -b 32 " + Quote(Path("sox.wav"))));
    }
    // After a run in which the test itself made `touched` hold `expected`: it holds
    // exactly that, every other file that was in the folder before the run is as it
    // was, and the only new files are the play's output, the run's log and the side
    // files of the touched source (its peak file and seal, as the other rows allow).
    void ExpectOnlyTheTouchedFileChanged(const std::map<std::string, FileStamp>& before, const std::string& touched,
                                         const std::string& expected) {
        std::map<std::string, FileStamp> after = FileStampsOf(dir.Path());
        ASSERT_TRUE(after.count(touched)) << touched << " is gone";
        EXPECT_TRUE(after[touched].bytes == expected) << touched << " does not hold what the test wrote";
        for (const auto& [name, stamp] : before) {
            if (name == touched) continue;
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_TRUE(after[name] == stamp) << name << " changed";
        }
        const std::string sides = touched.substr(0, touched.rfind('.')) + ".H2";
        for (const auto& [name, stamp] : after)
            EXPECT_TRUE(before.count(name) || name == "out.wav" || name == "run.log" || name == sides ||
                        name == sides + ".chk")
                << "new file " << name;
    }
    ScratchDir dir;
};

// The file device on a full disk (/dev/full takes no byte): the play exits 1 and
// names the device's file and the system's reason.
TEST_F(RunsEndingShort, PlayToTheFileDeviceOnAFullDiskFailsWithTheReason) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 2 sine 440 vol 0.3"));
    const ProgramRun full = Run("--play a.wav", "QOR_AUDIO=file:/dev/full");
    EXPECT_EQ(full.status, 1) << full.log;
    EXPECT_NE(full.log.find("ended short: cannot write /dev/full: No space left on device"), std::string::npos) << full.log;
    // The same play to a file that can be written ends well and holds the source.
    const ProgramRun ok = Run("--play a.wav", "QOR_AUDIO=file:" + Quote(Path("out.wav")));
    EXPECT_EQ(ok.status, 0) << ok.log;
    EXPECT_EQ(ok.log.find("ended short"), std::string::npos) << ok.log;
    const AudioDiff d = CompareAudio(ReadWav(Path("out.wav")), ReadWav(Path("a.wav")));
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 1e-4) << d;
}

// A mixdown onto a disk that fills up part way (writes in one folder fail with ENOSPC
// after 4 KB), in each output format: the run exits 1 naming the output and the
// system's reason, the file that was there before keeps its bytes, and no temporary
// is left on the full disk. With room on the disk the WAV holds the source.
TEST_F(RunsEndingShort, ABounceOntoAFullDiskFailsWithTheReasonAndKeepsTheOldFile) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 2 sine 440 vol 0.3"));
    const std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    const std::string shim = std::string(QOR_BINARY_DIR) + "/libqor_failing_writes.so";
    ASSERT_TRUE(std::filesystem::exists(shim)) << shim;
    const std::string env = "LD_PRELOAD=" + Quote(shim) + " QOR_FAIL_WRITES_AFTER=4096 QOR_FAIL_WRITES_IN=" +
                            Quote(std::filesystem::canonical(disk).string());
    for (const std::string out : {"out.wav", "out.aif", "out.ogg"}) {
        SCOPED_TRACE(out);
        WriteTextFile(disk + "/" + out, "the mix of yesterday");
        const ProgramRun full = Run("--bounce=disk/" + out + " a.wav", env);
        EXPECT_EQ(full.status, 1) << full.log;
        EXPECT_NE(full.log.find("the bounce into disk/" + out + " failed: cannot write "), std::string::npos) << full.log;
        EXPECT_NE(full.log.find(out + ": No space left on device"), std::string::npos) << full.log;
        EXPECT_EQ(ReadWholeFile(disk + "/" + out), "the mix of yesterday");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(disk)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{out});
        std::filesystem::remove(disk + "/" + out);
    }
    const ProgramRun ok = Run("--bounce=disk/out.wav --bounce-format=16 a.wav", "");
    ASSERT_EQ(ok.status, 0) << ok.log;
    const AudioDiff d = CompareAudio(ReadWav(disk + "/out.wav"), ReadWav(Path("a.wav")));
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 1e-4) << d;
}

// A cut AIFF and a cut AIFC play the frames they hold and exit 3, as a cut WAV does;
// whole ones exit 0.
TEST_F(RunsEndingShort, CutAiffAndAifcExitThreeAsACutWav) {
    const struct {
        const char* name;
        const char* make;  // sox output options
        int64_t keepBytes;  // 0: whole
        int status;
    } rows[] = {
        {"whole.aiff", "-t aiff -b 16", 0, 0},
        {"cut.aiff", "-t aiff -b 16", 40000, 3},
        {"whole.aifc", "-t aifc -b 16", 0, 0},
        {"cut.aifc", "-t aifc -b 16", 40000, 3},
        {"cut.wav", "-t wav -b 16", 40000, 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + std::string(r.make) + " " + Quote(Path(r.name)) + " synth 1 sine 330 vol 0.3"));
        if (r.keepBytes) ASSERT_EQ(::truncate(Path(r.name).c_str(), r.keepBytes), 0);
        const ProgramRun run = Run(Quote(r.name), "QOR_AUDIO=file:" + Quote(Path("out.wav")));
        EXPECT_EQ(run.status, r.status) << run.log;
        if (r.status == 3) EXPECT_NE(run.log.find("cut"), std::string::npos) << run.log;
    }
}

// Files that are not WAV files are named for what they are: a damaged AIFF or AIFC,
// an Ogg file without Vorbis audio.
TEST_F(RunsEndingShort, FilesThatAreNotWaveFilesAreNamedForWhatTheyAre) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + Quote(Path("x.ogg")) + " synth 0.5 sine 440"));
    {
        std::string bytes = ReadWholeFile(Path("x.ogg"));
        const size_t at = bytes.find("vorbis");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 6, "XXXXXX");
        WriteTextFile(Path("bad-x.ogg"), bytes);
    }
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 -t aiff " + Quote(Path("x.aiff")) + " synth 0.5 sine 440"));
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 -t aifc " + Quote(Path("x.aifc")) + " synth 0.5 sine 440"));
    // The damaged ones lose their COMM chunk's name.
    for (const char* name : {"x.aiff", "x.aifc"}) {
        std::string bytes = ReadWholeFile(Path(name));
        const size_t at = bytes.find("COMM");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 4, "XXXX");
        WriteTextFile(Path(std::string("bad-") + name), bytes);
    }
    const struct {
        const char* file;
        const char* says;
    } rows[] = {
        {"bad-x.ogg", "bad-x.ogg: cannot read the Ogg Vorbis file: the Ogg stream holds no Vorbis audio"},
        {"bad-x.aiff", "a damaged AIFF file"},
        {"bad-x.aifc", "a damaged AIFC file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const ProgramRun run = Run(std::string("--play ") + r.file, "QOR_AUDIO=file:" + Quote(Path("out.wav")));
        EXPECT_EQ(run.status, 1) << run.log;
        EXPECT_NE(run.log.find(r.says), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("not a WAVE file"), std::string::npos) << run.log;
    }
}

// Compressed files cut short: an IMA-ADPCM WAV cut inside a block plays its whole
// blocks (sox's decoding of as many frames) and an Ogg Vorbis file cut inside its audio
// pages what sox decodes of it, both exiting 3 with the file and what is missing named;
// an Ogg file cut inside its headers is refused as cut (exit 1) and leaves no side
// file. Whole ones exit 0. No input changes.
TEST_F(RunsEndingShort, CutCompressedFilesPlayWhatTheyHoldAndSaySo) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("src.wav")) + " synth 1 sine 440 sine 660 vol 0.3"));
    ASSERT_TRUE(Sox(Quote(Path("src.wav")) + " -e ima-adpcm " + Quote(Path("whole-ima.wav"))));
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + Quote(Path("whole.ogg")) + " synth 3 sine 440 sine 660 vol 0.3"));
    const std::string ima = ReadWholeFile(Path("whole-ima.wav"));
    const size_t data = ima.find("data") + 8;
    ASSERT_GT(data, 8u);
    const auto le16 = [&ima](size_t at) { return static_cast<int>(static_cast<unsigned char>(ima[at]) | static_cast<unsigned char>(ima[at + 1]) << 8); };
    const int align = le16(20 + 12), channels = le16(20 + 2);
    const int framesPerBlock = (align - 4 * channels) * 2 / channels + 1;
    const size_t imaKeep = data + 20 * static_cast<size_t>(align) + 100;  // 20 whole blocks and part of one
    WriteTextFile(Path("cut-ima.wav"), ima.substr(0, imaKeep));
    const std::string ogg = ReadWholeFile(Path("whole.ogg"));
    std::vector<size_t> pages;  // where each page begins
    for (size_t at = ogg.find("OggS"); at != std::string::npos; at = ogg.find("OggS", at + 1)) pages.push_back(at);
    ASSERT_GE(pages.size(), 4u);
    // Cut inside the last page; inside the first audio page (the third: identification,
    // then comments and set-up); inside the set-up header.
    WriteTextFile(Path("cut.ogg"), ogg.substr(0, ogg.size() - 100));
    WriteTextFile(Path("noaudio.ogg"), ogg.substr(0, pages[2] + 100));
    WriteTextFile(Path("headers.ogg"), ogg.substr(0, pages[2] - 10));
    // References: sox's decoding of the whole IMA file's first blocks, of the cut Ogg file.
    ASSERT_TRUE(Sox(Quote(Path("whole-ima.wav")) + " -b 16 " + Quote(Path("ref-ima.wav")) + " trim 0 " +
                    std::to_string(20 * framesPerBlock) + "s"));
    ASSERT_TRUE(Sox(Quote(Path("cut.ogg")) + " -b 16 " + Quote(Path("ref-ogg.wav"))));
    ASSERT_TRUE(Sox(Quote(Path("whole-ima.wav")) + " -b 16 " + Quote(Path("ref-whole-ima.wav")) + " trim 0 44100s"));
    ASSERT_TRUE(Sox(Quote(Path("whole.ogg")) + " -b 16 " + Quote(Path("ref-whole-ogg.wav"))));
    const struct {
        const char* file;
        int status;
        const char* says;  // "" for a whole file
        const char* ref;   // "" for a file that plays nothing
        double tolerance;  // sox's IMA decoder rounds its steps otherwise
    } rows[] = {
        {"whole-ima.wav", 0, "", "ref-whole-ima.wav", 2e-3},
        {"cut-ima.wav", 3, "cut-ima.wav is cut short: its data chunk states ", "ref-ima.wav", 2e-3},
        {"whole.ogg", 0, "", "ref-whole-ogg.wav", 1e-4},
        {"cut.ogg", 3, "cut.ogg is cut short: its last Ogg page (at byte ", "ref-ogg.wav", 1e-4},
        {"noaudio.ogg", 1, "noaudio.ogg is cut short: its last Ogg page (at byte ", "", 0},
        // Cut before its audio: not opened, and the status says it is cut.
        {"headers.ogg", 3, "headers.ogg: cannot read the Ogg Vorbis file: the file is cut short before its audio: ", "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string before = ReadWholeFile(Path(r.file));
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files.push_back(e.path().filename().string());
        std::filesystem::remove(Path("out.wav"));
        const ProgramRun run = Run(std::string("--play ") + r.file, "QOR_AUDIO=file:" + Quote(Path("out.wav")));
        EXPECT_EQ(run.status, r.status) << run.log;
        EXPECT_EQ(ReadWholeFile(Path(r.file)), before);
        if (*r.says) EXPECT_NE(run.log.find(r.says), std::string::npos) << run.log;
        else EXPECT_EQ(run.log.find("cut"), std::string::npos) << run.log;
        if (!*r.ref && std::string(r.file) == "headers.ogg") {
            std::vector<std::string> after;
            for (const auto& e : std::filesystem::directory_iterator(dir.Path())) after.push_back(e.path().filename().string());
            std::sort(files.begin(), files.end());
            std::sort(after.begin(), after.end());
            std::erase(after, std::string("run.log"));
            std::erase(files, std::string("run.log"));
            EXPECT_EQ(after, files);  // no peak or other side file
        }
        if (!*r.ref) continue;
        const WavData played = ReadWav(Path("out.wav")), ref = ReadWav(Path(r.ref));
        EXPECT_EQ(played.frames, ref.frames);
        const AudioDiff d = CompareAudio(played, ref);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, r.tolerance) << d;
    }
}

// A source cut while it plays in real time: the frames present played, the run exits
// 3 (cut short) and names it.
TEST_F(RunsEndingShort, ASourceCutWhileItPlaysEndsTheRunWithTheCause) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("long.wav")) + " synth 4 sine 220 vol 0.3"));
    // The program plays in real time; once its output holds a second, the source
    // loses all but its first second and a half.
    // (The watcher gives up after 60 s.)
    const std::string watcher = "( i=0; while [ \"$(stat -c %s out.wav 2>/dev/null || echo 0)\" -lt 176400 ] && "
                                "[ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; truncate -s 264644 long.wav ) &";
    const std::string whole = ReadWholeFile(Path("long.wav"));
    ASSERT_GT(whole.size(), 264644u);
    const std::map<std::string, FileStamp> before = FileStampsOf(dir.Path());
    const ProgramRun run = Run("--play long.wav", "QOR_AUDIO=file-rt:" + Quote(Path("out.wav")), watcher);
    EXPECT_EQ(run.status, 3) << run.log;
    EXPECT_NE(run.log.find("long.wav was cut while it was read"), std::string::npos) << run.log;
    ExpectOnlyTheTouchedFileChanged(before, "long.wav", whole.substr(0, 264644));
}

// A source written over with noise of its own size while it plays is named as changed,
// not as cut: the run exits 1 (not played whole).
TEST_F(RunsEndingShort, ASourceWrittenOverWhileItPlaysIsNamedAsChanged) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("long.wav")) + " synth 4 sine 220 vol 0.3"));
    // The noise comes from a fixed seed, so that the test knows what the file holds after.
    std::string noise(std::filesystem::file_size(Path("long.wav")), '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    WriteTextFile(Path("noise.bin"), noise);
    const std::string watcher = "( i=0; while [ \"$(stat -c %s out.wav 2>/dev/null || echo 0)\" -lt 176400 ] && "
                                "[ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; "
                                "dd if=noise.bin of=long.wav conv=notrunc 2>/dev/null ) &";
    const std::map<std::string, FileStamp> before = FileStampsOf(dir.Path());
    const ProgramRun run = Run("--play long.wav", "QOR_AUDIO=file-rt:" + Quote(Path("out.wav")), watcher);
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("long.wav was changed while it was read: it is no longer a WAV file"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("cut"), std::string::npos) << run.log;
    ExpectOnlyTheTouchedFileChanged(before, "long.wav", noise);
}

// A source deleted while it plays (the system keeps the open file readable): the play
// is whole, equal to the source, exits 0 and says the file was deleted, not cut.
TEST_F(RunsEndingShort, ASourceDeletedWhileItPlaysIsNamedAndPlaysWhole) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("gone.wav")) + " synth 1.5 sine 220 vol 0.3"));
    ASSERT_TRUE(Sox(Quote(Path("gone.wav")) + " " + Quote(Path("ref.wav"))));
    // Once the output holds half a second, the source is deleted (the watcher gives up after 60 s).
    const std::string watcher = "( i=0; while [ \"$(stat -c %s out.wav 2>/dev/null || echo 0)\" -lt 88200 ] && "
                                "[ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done; rm -f gone.wav ) &";
    const ProgramRun run = Run("--play gone.wav", "QOR_AUDIO=file-rt:" + Quote(Path("out.wav")), watcher);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("gone.wav was deleted while it was read; the play read it whole"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("cut"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(Path("gone.wav")));
    const AudioDiff d = CompareAudio(ReadWav(Path("out.wav")), ReadWav(Path("ref.wav")));
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 1e-4) << d;
}

// A mixdown of 300 tracks, one stereo source each, under a soft limit of 128 open files:
// the program raises the limit and mixes every track (equal to sox's mix). Where
// the hard limit is 128 as well it stops at once, naming a source and the reason.
TEST_F(RunsEndingShort, ThreeHundredTracksUnderALowLimitOfOpenFiles) {
    QOR_SCALE_CASE();
    constexpr int kTracks = 300;
    WriteManyTracks(kTracks);
    ASSERT_FALSE(HasFailure());

    const ProgramRun soft = Run("--bounce=out.wav --bounce-format=float many.edl", "", "ulimit -S -n 128");
    ASSERT_EQ(soft.status, 0) << soft.log;
    const AudioDiff d = CompareAudio(ReadWav(Path("out.wav")), ReadWav(Path("sox.wav")));
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, kMixTolerance) << d;

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open pipes (to probe memory); with every descriptor
    // taken they report false faults, so the exhausted run is left to the plain build.
    return;
#endif
    std::filesystem::remove(Path("out.wav"));
    const ProgramRun hard = Run("--bounce=out.wav --bounce-format=float many.edl", "", "ulimit -S -n 128 && ulimit -H -n 128");
    EXPECT_NE(hard.status, 0) << hard.log;
    EXPECT_NE(hard.status, 124) << "the run waited out its time limit";
    EXPECT_NE(hard.log.find("Too many open files"), std::string::npos) << hard.log;
    EXPECT_NE(hard.log.find(".wav"), std::string::npos) << hard.log;
    // The mix without some of its sources is not made: no file under the output's name,
    // and no word of a cut source or of write access.
    EXPECT_NE(hard.log.find("the bounce into out.wav is not made: parts of many.edl could not be used"), std::string::npos)
        << hard.log;
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
    EXPECT_EQ(hard.log.find("cut while it was read"), std::string::npos) << hard.log;
    EXPECT_EQ(hard.log.find("check write access"), std::string::npos) << hard.log;
    // A play under the same limit names the want of descriptors where a peak file
    // cannot be made, not the folder's write access.
    const ProgramRun play = Run("many.edl", "QOR_AUDIO=file:" + Quote(Path("play.wav")), "ulimit -S -n 128 && ulimit -H -n 128");
    EXPECT_NE(play.log.find("The program has no file descriptor left (Too many open files)."), std::string::npos)
        << play.log;
    EXPECT_EQ(play.log.find("check write access"), std::string::npos) << play.log;
    EXPECT_EQ(play.log.find("cut while it was read"), std::string::npos) << play.log;
    // The output device that cannot be opened for want of descriptors names that cause
    // and the limit, not an unspecified error.
    EXPECT_EQ(play.log.find("An unspecified error occurred."), std::string::npos) << play.log;
    if (play.log.find("Can't open waveform output device") != std::string::npos)
        EXPECT_NE(play.log.find("Reason:\ncannot create " + Path("play.wav") +
                                ": Too many open files (the limit of open files (RLIMIT_NOFILE, ulimit -n) is 128"),
                  std::string::npos)
            << play.log;
}

// A play of many tracks takes at most two descriptors a source (its file and its
// peak file) and a few of its own: under a hard limit of open files of two a track and
// 30 more, 40 tracks play to the file device whole, equal to sox's mix.
TEST_F(RunsEndingShort, FortyTracksPlayUnderALimitOfTwoOpenFilesATrack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks take descriptors of their own";
#endif
    constexpr int kTracks = 40;
    WriteManyTracks(kTracks);
    ASSERT_FALSE(HasFailure());
    const std::string limit = std::to_string(2 * kTracks + 30);
    const ProgramRun run = Run("many.edl", "QOR_AUDIO=" + Quote("file:" + Path("out.wav")),
                               "ulimit -S -n " + limit + " && ulimit -H -n " + limit);
    ASSERT_EQ(run.status, 0) << run.log;
    const AudioDiff d = CompareAudio(ReadWav(Path("out.wav")), ReadWav(Path("sox.wav")), kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, kMixTolerance) << d;
}

// Plays of many tracks under hard limits of open files a little above one a track: a
// source's peak file is open only while it is made or read, so 999 tracks play at 1024
// and 128 at 256, equal to sox's mix, with their peak files made and again with them
// present. 999 tracks at 256 stop with the limit named and the number of sources.
TEST_F(RunsEndingShort, NineHundredNinetyNineTracksPlayAtALimitOf1024And128At256) {
    QOR_SCALE_CASE();
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks take descriptors of their own";
#endif
    const struct {
        int tracks;
        int limit;
    } rows[] = {{128, 256}, {999, 1024}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.tracks) + " tracks at " + std::to_string(r.limit));
        WriteManyTracks(r.tracks);
        ASSERT_FALSE(HasFailure());
        const std::string limit = "ulimit -S -n " + std::to_string(r.limit) + " && ulimit -H -n " + std::to_string(r.limit);
        for (const char* pass : {"peak files made", "peak files present"}) {
            SCOPED_TRACE(pass);
            std::filesystem::remove(Path("out.wav"));
            const ProgramRun run = Run("many.edl", "QOR_AUDIO=" + Quote("file:" + Path("out.wav")), limit);
            ASSERT_EQ(run.status, 0) << run.log.substr(0, 4000);
            const AudioDiff d = CompareAudio(ReadWav(Path("out.wav")), ReadWav(Path("sox.wav")), kStartFadeFrames);
            EXPECT_TRUE(d.problem.empty()) << d;
            EXPECT_LT(d.max, kMixTolerance) << d;
        }
    }
    // The 999 sources under 256: the limit and the number of sources are named once,
    // and the run ends within its time with exit 1.
    const ProgramRun stopped = Run("many.edl", "QOR_AUDIO=" + Quote("file:" + Path("out.wav")),
                                   "ulimit -S -n 256 && ulimit -H -n 256");
    EXPECT_EQ(stopped.status, 1) << stopped.log.substr(0, 4000);
    EXPECT_NE(stopped.log.find("the list's 999 sources are each open while it plays"), std::string::npos)
        << stopped.log.substr(0, 4000);
    EXPECT_NE(stopped.log.find("the limit of open files (RLIMIT_NOFILE, ulimit -n) is 256, its hard limit 256"),
              std::string::npos)
        << stopped.log.substr(0, 4000);
    EXPECT_LT(stopped.log.size(), 20000u) << "one message for the limit, not one a source";
}

// A take whose WAV file was cut below the length its wave project's header (.HDP)
// states, played from a project by the file device and mixed by --bounce: the run
// names the take, the frames its header states and the bytes it holds, and exits 3
// (what it holds is used, short); no input changes, the take's header included.
class RunsEndingShortOfATake : public AudioFileTest {};

TEST_F(RunsEndingShortOfATake, ATakeCutBelowItsHeadersLengthIsNamedAndTheRunExits3) {
    constexpr int kFrames = 44100, kLeft = 20000;
    const std::string take = dir.File("take.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(take) + " synth 1 sine 440 vol 0.5"));
    {
        const std::string wav = plat::os::ToWindowsPath(take);
        ProjektInfo* w = OpenWaveProjekt(wav.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->pi_Length, kFrames);
        ASSERT_NE(SaveProjektFile(w, plat::os::ToWindowsPath(dir.File("take.HDP")), 1, 0), nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = VirtualProjectRequest("song.VIP", 1, kFrames, 44100, folder.c_str());
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        AddFixtureObject(HeadOf<SampleInfo>(&v->pi_TrackList), w, 0, kFrames, 0);
        ASSERT_NE(SaveProjektFile(v, folder + "song.VIP", 1, 0), nullptr);
        CloseAllOpen();
    }
    // The take loses its end: its header (and the RIFF sizes) still state the whole.
    const std::string whole = ReadWholeFile(take);
    const size_t head = whole.size() - size_t{kFrames} * 2;
    const std::string cut = whole.substr(0, head + size_t{kLeft} * 2);
    WriteTextFile(take, cut);
    const struct {
        const char* run;
        const char* env;
        const char* says;
    } rows[] = {
        {"--bounce=out.wav song.VIP", "", "the bounce into out.wav is short: song.VIP is cut short or damaged"},
        {"--play song.VIP", "QOR_AUDIO=file:out.wav", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.run);
        std::filesystem::remove(dir.File("out.wav"));
        const std::map<std::string, FileStamp> before = FileStampsOf(dir.Path());
        const std::string log = dir.File("run.log");
        const std::string status =
            Shell("cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) + " " + row.env +
                  " ASAN_OPTIONS=detect_leaks=0 timeout 120 " + Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                  " --display=headless " + row.run + " > " + Quote(log) + " 2>&1; echo $?");
        const std::string said = ReadWholeFile(log);
        EXPECT_EQ(status, "3\n") << said;
        for (const std::string& part :
             {take + " is cut short: its wave project ", "take.HDP states " + std::to_string(kFrames) + " frames (" +
                                                             std::to_string(kFrames * 2) + " bytes of sound data)",
              "the file holds " + std::to_string(cut.size()) + " bytes, sound data for " + std::to_string(kLeft) + " frames"})
            EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
        if (row.says) EXPECT_NE(said.find(row.says), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(dir.File("out.wav")));
        std::map<std::string, FileStamp> after = FileStampsOf(dir.Path());
        // The take's peak file and its seal (the program's own cache, made for the whole
        // take before the cut) may be made anew, as the other rows allow.
        for (const auto& [name, stamp] : before) {
            if (name == "run.log" || name == "take.H2" || name == "take.H2.chk") continue;
            EXPECT_TRUE(after[name] == stamp) << name << " changed";
        }
        EXPECT_EQ(ReadWholeFile(take), cut);
    }
}

}  // namespace
}  // namespace qortest
