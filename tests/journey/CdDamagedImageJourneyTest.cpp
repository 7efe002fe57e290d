// Damaged CUE sheets standing for the CD drive, on the program's SDL window by X
// input: File > "Load Audio CD Track(s)..." opens the "CD Track List" for each, the
// program says which image is damaged and why, goes on, and File > Exit ends it with
// status 0; no input changes and nothing is made beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, DamagedCueSheetsAreNamedWithTheirDamageAndTheProgramGoesOn) {
    const std::string sectors20(2352 * 20, '\x11');
    const struct Row {
        const char* sheet;
        std::string text;
        const char* image;  // written beside the sheet (null: none)
        int status;         // of the program, ended by File > Exit
        const char* message;
    } rows[] = {
        {"damaged-sheet.cue", "FILE \"damaged-sheet.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:99:00\n  TRACK 01 AUDIO\n",
         "damaged-sheet.bin", 0, "damaged-sheet.cue: line 3: the timecode \"00:99:00\" is not mm:ss:ff"},
        {"missing-image.cue", "FILE \"missing-image.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", nullptr, 0,
         "missing-image.cue: line 1: the image missing-image.bin it names is missing"},
        {"cut-image.cue",
         "FILE \"cut-image.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n",
         "cut-image.bin", 0, "is cut: track 2 starts at sector 40, but the image holds 20 sectors"},
    };
    const std::string in = dir_.File("in");
    std::filesystem::create_directories(in);
    std::map<std::string, std::string> before;
    for (const Row& r : rows) {
        std::ofstream(in + "/" + r.sheet, std::ios::binary) << r.text;
        if (r.image) std::ofstream(in + "/" + r.image, std::ios::binary) << sectors20;
    }
    for (const auto& e : std::filesystem::directory_iterator(in)) before[e.path().string()] = ReadFile(e.path().string());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sheet);
        const std::string sheet = in + "/" + r.sheet;
        env_ = {"QOR_CDDRIVE=" + sheet};
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("c");
        ASSERT_FALSE(journey::WaitForWindow(x_, "CD Track List", 15).empty()) << app->Log();
        // The window's status look runs twice a second: the damage is said once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        x_.Key("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(app->Running()) << app->Log();
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_EQ(app->Wait(20), r.status) << app->Log();
        app->Kill();
        // One line of the program names the sheet, with the damage.
        const std::string log = app->Log();
        std::vector<std::string> said;
        for (size_t at = log.find("Qorvane: "); at != std::string::npos; at = log.find("Qorvane: ", at + 1)) {
            const std::string l = log.substr(at, log.find('\n', at) - at);
            if (l.find(sheet) != std::string::npos) said.push_back(l);
        }
        ASSERT_EQ(said.size(), 1u) << log;
        EXPECT_NE(said[0].find(r.message), std::string::npos) << log;
    }
    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(in)) after[e.path().string()] = ReadFile(e.path().string());
    EXPECT_TRUE(after == before) << "an input changed or a file was made beside them";
}

}  // namespace
