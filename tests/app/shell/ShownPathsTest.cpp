// The messages that name a file show its path as this machine names it: damaged
// and cut files opened through the program's opener say what is wrong with their
// local path, never with the Windows form the program keeps ('\' separators).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/base/AppServices.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "view/commands/OpenByType.h"

namespace {

// Writes damaged files into a scratch folder, opens each through OpenFileByType and checks the
// texts the program produced. The fixture starts the program headless and replaces three hooks, so
// that message boxes, two-choice questions and status texts all land in one list. The test clears
// that list before each file and searches it afterwards.
void WriteBytes(const std::string& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

class ShownPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before StartProgram so that start-up already sees the scratch folder.
        setenv("TMPDIR", dir_.Path().c_str(), 1);
        ASSERT_TRUE(StartProgram("headless", nullptr, dir_.File("Qor8_E.ini")));
        AppHooks& h = GetAppHooks();
        // Copied once the program has started, so TearDown brings back the hooks that were in
        // force then.
        saved_ = h;
        // Answers at once with a fixed value, so no window waits for a user.
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            texts_.push_back(text);
            return 1;
        };
        h.runTwoChoice = [this](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
            texts_.push_back(text);
            return 2;
        };
        // Kept before the replacement, since the new hook calls it; reading the hook later would
        // make it call itself.
        forward_ = h.postToMainWindow;
        h.postToMainWindow = [this](uint32_t msg, uintptr_t w, intptr_t l) {
            // The text arrives as a pointer inside the message and is copied here, during the
            // call.
            if (msg == WM_STATUS_TEXT && l) texts_.push_back(reinterpret_cast<const char*>(l));
            return forward_ ? forward_(msg, w, l) : false;
        };
    }
    void TearDown() override {
        // The replacement hooks capture this fixture, so they are removed before it goes away.
        GetAppHooks() = saved_;
        StopProgram();
        setenv("TMPDIR", "/tmp", 1);
    }
    qortest::ScratchDir dir_;
    AppHooks saved_;
    std::function<bool(uint32_t, uintptr_t, intptr_t)> forward_;
    std::vector<std::string> texts_;
};

// A MIDI file whose only track claims 20 bytes and holds 4.
std::string CutMidi() {
    // The length is given because the literal holds zero bytes that would end it early: 14 bytes
    // of file header plus 8 of track header make 22.
    std::string b("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk\0\0\0\x14", 22);
    return b + std::string("\0\x90\x3C\x64", 4);
}

TEST_F(ShownPaths, MessagesAboutDamagedFilesNameThemAsThisMachineDoes) {
    const std::string folder = (std::filesystem::path(dir_.Path()) / "in sub").lexically_normal().string();
    // The echoed status covers the whole && chain, so "0" means that each step worked. The quotes
    // are needed for the blank in the folder name.
    ASSERT_EQ(qortest::Shell("mkdir -p '" + folder + "' && cd '" + folder +
                             "' && sox -n -r 44100 -c 2 -b 16 whole.wav synth 2 sine 440 vol 0.3 && "
                             "sox whole.wav whole.ogg && "
                             "head -c 9000 whole.ogg > cut.ogg && "
                             "printf 'not a project' > bad.VIP; echo $?"),
              "0\n");
    WriteBytes(folder + "/cut.mid", CutMidi());
    const struct {
        const char* file;
    } cases[] = {{"cut.mid"}, {"cut.ogg"}, {"bad.VIP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A text left from the previous file must not count for this one.
        texts_.clear();
        const std::string local = folder + "/" + c.file;
        int failure = 0;
        // The opener gets the Windows form, so a message that repeated its argument unchanged
        // would fail the backslash check.
        ProjektInfo* pi = OpenFileByType(plat::os::ToWindowsPath(local), 1, 0, nullptr, &failure, 0);
        bool named = false;
        for (const std::string& t : texts_) {
            EXPECT_EQ(t.find('\\'), std::string::npos) << t;
            if (t.find(c.file) != std::string::npos) {
                named = true;
                // A message naming the file by its path names the local one.
                if (t.find('/') != std::string::npos) EXPECT_NE(t.find(local), std::string::npos) << t;
            }
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(texts_);
        // A damaged file may still yield a project, which is then deleted here.
        if (pi) DeleteProjekt(pi);
    }
}

}  // namespace
