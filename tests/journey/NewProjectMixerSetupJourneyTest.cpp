// The mixer setup's project switches driven by X input: Tools > Mixer Setup... chosen
// with the keyboard, its "Advanced Dynamics" and "automatic latency compensation"
// boxes clicked (seen to change on the screen), Return for OK; Ctrl+S writes the project whose
// header keeps both choices.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"
#include "journey/ToolsDialogJourney.h"

namespace {

// The 32-bit little-endian word at `offset` of the "PROI" chunk's record (0 when absent).
uint32_t MixerSetupJourneyHeaderWord(const std::string& file, size_t offset) {
    uint32_t v = 0;
    return ToolsJourneyChunkWord(file, "PROI", offset, &v) ? v : 0;
}

TEST_F(Journey, TheMixerSetupsLimiterAndLatencyBoxesAreSavedWithTheProject) {
    ToolsJourneyProject project;
    ASSERT_TRUE(WriteToolsJourneyProject(dir_, "mixersetupjourney", "m.wav", 1, 22050, 330, &project));
    const std::string& saved = project.saved;
    auto app = Start({project.list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // "Mixer Setup..." is the 15th entry of the Tools menu.
    const std::string caption = "Project Mixer Setup";
    const std::string dialog = OpenToolsJourneyDialog(x_, 15, caption);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    const auto limiter = DialogPoint(x_, dialog, 404, 262, 67, 215);
    const auto latency = DialogPoint(x_, dialog, 404, 262, 67, 229);
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(limiter.first, limiter.second);
    x_.Click(latency.first, latency.second);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(x_.Grab(&after));
    for (const auto& box : {limiter, latency})
        EXPECT_GT(after.CountDifferences(before, box.first - 6, box.second - 6, box.first + 6, box.second + 6), 0)
            << "a box did not change on the screen";
    x_.Key("Return");  // OK, the default button
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, caption, 0.1).empty(); }, 5))
        << "the dialog stayed open";
    x_.Key("ctrl+s");
    std::string file;
    for (int i = 0; i < 50 && file.size() < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        file = ReadFile(saved);
    }
    ASSERT_GT(file.size(), 100u) << app->Log();
    // The limiter flavour (0x40000000) and latency compensation off (0x2).
    EXPECT_EQ(MixerSetupJourneyHeaderWord(file, 0x0c0), 0x40000002u);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
