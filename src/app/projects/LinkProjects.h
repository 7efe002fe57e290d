// The link files dialog `CLinkProjects` (template 706, command 39720 "2 Mono ->
// Stereo-Wave"): two open mono wave projects joined into one stereo wave project,
// inserted as an object into the virtual project it was asked from; and the progress
// dialog `CCopyDlg` of audio copying from CD (template 1669).
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

struct ProjektInfo;

constexpr int kLinkTemplate = 706;
constexpr int kLinkList = 1000, kLinkListTitle0 = 1001, kLinkListTitle1 = 1002, kLinkTakeLeft = 1003,
              kLinkTakeRight = 1004, kLinkLeftName = 1005, kLinkRightName = 1006, kLinkSwap = 1007,
              kLinkLoadFile = 1008;

// Command 39720 on the document's project; true when a stereo project was made.
bool LinkProjectsCommand(ProjektInfo* pi);

constexpr int kCopyTemplate = 1669;
constexpr int kCopyPercent = 1000, kCopyProgress = 1001, kCopyReading = 1002, kCopyWriting = 1003,
              kCopySync = 1004, kCopyList = 1005;

// The CD copier's progress window: modeless, its controls set by the copier, which
// polls `cancelled` (set by Cancel, which also closes the window).
class CCopyDlg {
public:
    explicit CCopyDlg(plat::win::HWND owner);
    ~CCopyDlg();
    CCopyDlg(const CCopyDlg&) = delete;
    CCopyDlg& operator=(const CCopyDlg&) = delete;

    plat::win::HWND Handle() const { return hwnd_; }
    // The percentage ("%.1f %%") and the bar; the three state buttons; a list line.
    void SetProgress(double percent);
    void SetStates(bool reading, bool writing, bool synchronising);
    void AddLine(const char* text);

    int32_t cancelled = 0;

private:
    plat::win::HWND hwnd_ = nullptr;
};
