// The range editor `CEDBER` (template 113 "Range Editor"): start, length and end of
// the project's current range typed as samples, milliseconds, SMPTE time or bars,
// each applied when its field loses the focus; Cancel restores the range.
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

struct ProjektInfo;

constexpr int kRangeEditorTemplate = 113;
// The edits: group (start 0, length 1, end 2) x 4 + format (samples, milliseconds,
// SMPTE, bars).
constexpr int kRangeEditFirst = 1000;
constexpr int RangeEditId(int group, int format) { return kRangeEditFirst + group * 4 + format; }

class CEDBER {
public:
    explicit CEDBER(ProjektInfo* project) : pi(project) {}
    int DoModal(plat::win::HWND owner);

    void ApplyRangeStart(int64_t value);
    void ApplyRangeEnd(int64_t value);
    void ApplyRangeLength(int64_t value);
    // Writes a value into the four edits of a group (start 0, length 1, end 2).
    void ShowGroup(int group, int32_t value);
    // The four edits of the start, end and length groups (the length as a duration).
    void ShowRangeStart(int32_t value);
    void ShowRangeEnd(int32_t value);
    void ShowRangeLength(int32_t value);
    // Parses the edit's text in its own format and applies it to its group.
    void EnterField(int id);

    ProjektInfo* pi;
    plat::win::HWND dlg = nullptr;
    int32_t start = 0, end = 0, length = 0;
    bool changed = false;
    bool showing = false;
};

// The milliseconds tick of the last OK in the range editor.
uint32_t& RangeEditTime();
// "Range Editor..." (32937).
void RunRangeEditor(ProjektInfo* pi);
