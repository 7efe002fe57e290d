// What the steps that open a Tools dialog on a one-track project share: the project's
// files, the menu entry opened from the keyboard and the saved project's records read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"

// The edit list a step opens and the project Ctrl+S writes for it.
struct ToolsJourneyProject {
    std::string list, saved;
};

// Writes `wav` in `dir`: `frames` frames of a sine at `hz`, 44.1 kHz, 16 bits,
// `channels` channels, 6 dB down; and `<stem><pid>.edl` beside it, one track whose
// one object holds all of it; Ctrl+S saves it into the step's program folder. False
// (with the reason) when sox fails.
inline bool WriteToolsJourneyProject(const Scratch& dir, const std::string& stem, const std::string& wav, int channels,
                                     int frames, int hz, ToolsJourneyProject* project) {
    const std::string name = stem + std::to_string(::getpid());
    const std::string tone = dir.File(wav);
    std::string out;
    const int rc = journey::Run({"sh", "-c",
                                 "sox -q -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + tone + " synth " +
                                     std::to_string(frames / 44100.0) + " sine " + std::to_string(hz) + " gain -6"},
                                {}, &out);
    EXPECT_EQ(rc, 0) << out;
    if (rc != 0) return false;
    project->list = dir.File(name + ".edl");
    const std::string n = std::to_string(frames);
    WriteEditList(project->list, {tone}, "Track 1 \"T1\"\r\n1 1 0 " + n + " 0 " + n + " 0.00\r\n");
    project->saved = dir.File(name + ".VIP");  // beside the list
    std::filesystem::remove(project->saved);
    return true;
}

// Opens the Tools menu (Alt+O), goes `downs` entries down and presses Return; the
// dialog titled `caption` once it is up (and settled), empty when it did not open.
inline std::string OpenToolsJourneyDialog(const journey::XServer& x, int downs, const std::string& caption) {
    x.Key("alt+o");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < downs; ++i) x.Key("Down");
    x.Key("Return");
    const std::string dialog = journey::WaitForWindow(x, caption, 15);
    if (!dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return dialog;
}

// The 32-bit little-endian word at `offset` of the record of the first chunk tagged
// `tag` in a saved project; false when the file has no such word.
inline bool ToolsJourneyChunkWord(const std::string& file, const char* tag, size_t offset, uint32_t* word) {
    const size_t at = file.find(tag);
    if (at == std::string::npos || at + 8 + offset + 4 > file.size()) return false;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(file[at + 8 + offset + i]);
    *word = v;
    return true;
}
