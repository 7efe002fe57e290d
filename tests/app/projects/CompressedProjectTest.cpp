// Compressed files as wave projects through the program's own wiring: an MP3 opens as
// a wave project read through its reader; its header file keeps the reader's frame
// table ("mp3t"), so that opening it again does not scan the file ("Scanning MPEG
// file..."), while a source rewritten with a new time is scanned again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/commands/AudioFileOpen.h"
#include "app/wiring/EngineWiring.h"
#include "engine/AppServices.h"
#include "engine/Projekt.h"
#include "engine/Registry.h"
#include "media/CompressedFiles.h"
#include "platform/os/Path.h"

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
    const int32_t length = pi->pi_Length;
    EXPECT_GT(length, 44100);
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

}  // namespace
