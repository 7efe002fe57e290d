// Compressed files as wave projects through the program's own wiring: an MP3 opens as
// a wave project read through its reader; its header file keeps the reader's frame
// table ("mp3t"), so that opening it again does not scan the file ("Scanning MPEG
// file..."), while a source rewritten with a new time is scanned again. A 24-bit WAV
// opened as its wave project owns the file: edits are written back with the dither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/kernels/Dither.h"
#include "app/commands/AudioFileOpen.h"
#include "app/wiring/EngineWiring.h"
#include "engine/base/AppServices.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "media/CompressedFiles.h"
#include "platform/os/files/Path.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/StorageReaders.h"
#include "view/commands/OpenByType.h"

namespace {

class CompressedProject : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        ASSERT_TRUE(StartProgram("headless", nullptr, dir_.File("Qor8_E.ini")));
        folder_ = plat::os::ToWindowsPath(dir_.Path());
        if (folder_.back() != '\\') folder_ += '\\';
        // The status texts the program posts, noted on their way to the main window.
        forward_ = GetAppHooks().postToMainWindow;
        GetAppHooks().postToMainWindow = [this](uint32_t msg, uintptr_t w, intptr_t l) {
            if (msg == WM_STATUS_TEXT && l) texts_.push_back(reinterpret_cast<const char*>(l));
            return forward_ ? forward_(msg, w, l) : false;
        };
    }
    void TearDown() override {
        GetAppHooks().postToMainWindow = forward_;
        StopProgram();
        setenv("TMPDIR", "/tmp", 1);
    }
    bool Scanned() const {
        for (const std::string& t : texts_)
            if (t == "Scanning MPEG file...") return true;
        return false;
    }
    qortest::ScratchDir dir_;
    std::string folder_;
    std::function<bool(uint32_t, uintptr_t, intptr_t)> forward_;
    std::vector<std::string> texts_;
};

TEST_F(CompressedProject, TheFrameTableIsKeptUntilTheSourceChanges) {
    const std::string mp3 = dir_.File("song.mp3");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 " + dir_.File("src.wav") +
                             " synth 1 sine 440 vol 0.5 && lame --quiet -b 128 " + dir_.File("src.wav") + " " + mp3 +
                             "; echo $?"),
              "0\n");
    ProjektInfo* pi = OpenAudioFileByType((folder_ + "song.mp3").c_str());
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(GetProjectSourceKind(pi), 1);
    EXPECT_TRUE(pi->pi_SampleFlags & SF_MP3);
    EXPECT_TRUE(Scanned());
    // The encoder's delay and padding are not audio: the project is as long as the source.
    const int32_t length = pi->pi_Length;
    EXPECT_EQ(length, 44100);
    CloseProjekt(pi, 0);
    // The header file beside the source holds the table.
    std::string header;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
        if (e.path().extension() == ".HMP") header = e.path().string();
    ASSERT_FALSE(header.empty());
    EXPECT_NE(qortest::ReadWholeFile(header).find("mp3t"), std::string::npos);

    texts_.clear();
    pi = OpenAudioFileByType((folder_ + "song.mp3").c_str());
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, length);
    EXPECT_EQ(GetProjectSourceKind(pi), 1);
    EXPECT_FALSE(Scanned());
    CloseProjekt(pi, 0);

    // Same size, a new time: scanned again.
    ASSERT_EQ(qortest::Shell("touch -d '2001-02-03 04:05:06' " + mp3 + "; echo $?"), "0\n");
    texts_.clear();
    pi = OpenAudioFileByType((folder_ + "song.mp3").c_str());
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(GetProjectSourceKind(pi), 1);
    EXPECT_TRUE(Scanned());
    CloseProjekt(pi, 0);
}

// The 24-bit values sox reads from a WAV file, interleaved.
std::vector<int32_t> Sox24(const std::string& path) {
    const std::string raw = qortest::Shell("sox " + path + " -t raw -e signed-integer -b 32 -");
    std::vector<int32_t> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    for (int32_t& x : v) x >>= 8;
    return v;
}

TEST_F(CompressedProject, ATwentyFourBitWaveProjectWritesItsEditsBackDithered) {
    const std::string wav = dir_.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 48000 -c 2 -b 24 " + wav + " synth 0.2 sine 300 vol 0.5; echo $?"), "0\n");
    const std::string before = qortest::ReadWholeFile(wav);
    const std::vector<int32_t> source = Sox24(wav);
    ASSERT_EQ(source.size(), 2u * 9600);

    // Opened and closed without an edit: the file keeps its bytes.
    ProjektInfo* pi = OpenAudioFileByType((folder_ + "take.wav").c_str());
    ASSERT_NE(pi, nullptr);
    bool isFloat = true;
    EXPECT_EQ(GetProjectBitsPerSample(pi, &isFloat), 24);
    EXPECT_FALSE(isFloat);
    EXPECT_FALSE(pi->pi_Flags & PF_READONLY);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->si_Extension, nullptr);
    ASSERT_NE(track->si_Extension->se_Reader, nullptr);
    EXPECT_FALSE(track->si_Extension->se_Reader->IsReadOnly());
    CloseProjekt(pi, 0);
    EXPECT_TRUE(qortest::ReadWholeFile(wav) == before);

    // Frames 2000 to 5999 set to a quarter step above a 24-bit value: rounding alone
    // would write that value everywhere; the rectangular dither of one step spreads
    // the values over it and its neighbours, with the written level on average.
    const int32_t mode = DitherMode.load();
    DitherMode.store(kDitherRectangular);
    BuildDitherNoiseTable(kDitherRectangular, 1);
    pi = OpenAudioFileByType((folder_ + "take.wav").c_str());
    ASSERT_NE(pi, nullptr);
    track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    constexpr int32_t kLevel = 1234567;
    std::vector<float> values(2 * 4000, static_cast<float>((kLevel + 0.25) / 8388608.0));
    ASSERT_EQ(WriteSampleBytes(track, 2000LL * 2 * 4, values.data(), static_cast<int64_t>(values.size()) * 4), 1);
    CloseProjekt(pi, 0);
    DitherMode.store(mode);
    BuildDitherNoiseTable(mode, 0);

    const std::vector<int32_t> after = Sox24(wav);
    ASSERT_EQ(after.size(), source.size());
    int64_t sum = 0, off = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < 2 * 2000 || i >= 2 * 6000) {
            ASSERT_EQ(after[i], source[i]) << "value " << i;
            continue;
        }
        ASSERT_GE(after[i], kLevel - 1) << "value " << i;
        ASSERT_LE(after[i], kLevel + 1) << "value " << i;
        sum += after[i] - kLevel;
        off += after[i] != kLevel;
    }
    EXPECT_NEAR(static_cast<double>(sum) / 8000.0, 0.25, 0.05);
    EXPECT_GT(off, 8000 / 4);
}


// A cut Ogg Vorbis file opened in a window opens with what it holds and says that it is
// cut short, naming the file; a whole one opens without a word.
TEST_F(CompressedProject, ACutOggFileOpensWhatItHoldsAndSaysSo) {
    std::vector<std::string> messages;
    const auto saved = GetAppHooks().showMessageBox;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    const std::string whole = dir_.File("whole.ogg"), cut = dir_.File("cut.ogg");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 " + whole + " synth 3 sine 440 vol 0.3 && head -c $(( $(stat -c %s " +
                             whole + ") - 100 )) " + whole + " > " + cut + "; echo $?"),
              "0\n");
    // What the cut file holds, as sox decodes it.
    const std::string held = qortest::Shell("sox " + cut + " -t raw -b 16 - 2>/dev/null | wc -c");
    int failure = 0;
    ProjektInfo* w = OpenFileByType(plat::os::ToWindowsPath(whole), 1, 0, nullptr, &failure, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pi_Length, 3 * 44100);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ProjektInfo* pi = OpenFileByType(plat::os::ToWindowsPath(cut), 1, 0, nullptr, &failure, 0);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, std::stoll(held) / 4);
    EXPECT_LT(pi->pi_Length, 3 * 44100);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("cut.ogg is cut short"), std::string::npos) << messages[0];
    GetAppHooks().showMessageBox = saved;
}

}  // namespace
