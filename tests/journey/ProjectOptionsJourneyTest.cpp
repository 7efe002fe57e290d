// The project options driven by X input: Tools > Project Options... chosen with the
// keyboard, a new tempo typed into "BPM" (seen on the screen), Return for OK; Ctrl+S
// writes the project whose header holds the new tempo.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"
#include "journey/ToolsDialogJourney.h"

namespace {

// The 32-bit float at `offset` of the "PROI" chunk's record (0 when absent).
float ProjectOptionsJourneyHeaderFloat(const std::string& file, size_t offset) {
    uint32_t v = 0;
    if (!ToolsJourneyChunkWord(file, "PROI", offset, &v)) return 0.0f;
    float f = 0.0f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

TEST_F(Journey, TheProjectOptionsTempoTypedAndConfirmedIsSavedWithTheProject) {
    ToolsJourneyProject project;
    ASSERT_TRUE(WriteToolsJourneyProject(dir_, "projectoptionsjourney", "t.wav", 1, 22050, 330, &project));
    const std::string& saved = project.saved;
    auto app = Start({project.list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // "Project Options..." is the 13th entry of the Tools menu.
    const std::string caption = "Project Options";
    const std::string dialog = OpenToolsJourneyDialog(x_, 13, caption);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    // The "BPM" edit of the 478 x 318 page.
    const auto bpm = DialogPoint(x_, dialog, 478, 318, 236, 190);
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(bpm.first, bpm.second);
    x_.Key("ctrl+a");
    x_.Type("90");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(x_.Grab(&after));
    EXPECT_GT(after.CountDifferences(before, bpm.first - 24, bpm.second - 8, bpm.first + 24, bpm.second + 8), 0)
        << "the tempo edit did not change on the screen";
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
    EXPECT_FLOAT_EQ(ProjectOptionsJourneyHeaderFloat(file, 0x020), 90.0f);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
