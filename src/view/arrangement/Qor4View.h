// The arrangement view of every project window: lays the window out, paints the
// parts this layer owns (ruler strips, head column, track areas), takes dropped
// files and focus, and is the refresh entry of the whole program.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/DocView.h"
#include "platform/win/frame/Frame.h"
#include "view/arrangement/ViewLayout.h"

class CQor4Doc;

// The private message that makes track wparam of the window's project current.
constexpr plat::win::UINT kMsgMakeTrackCurrent = 1172;

class CQor4View : public plat::win::View {
public:
    ~CQor4View() override;
    ProjektInfo* Project() const;
    // Recomputes the layout for the client rectangle.
    void LayoutView();
    const ViewLayoutResult& Layout() const { return layout_; }
    void OnDraw(plat::win::HDC dc) override;
    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;

private:
    ViewLayoutResult layout_;
};

// The refresh entry (flags 0, 1, 2, 3, 5 as documented in ViewState.h's caller rules).
int UpdateProjectWindowImpl(ProjektInfo* pi, int32_t flags);
// Current track: strip-kind bits 12..15 are removed for numbers of 1 and more;
// numbers outside the track list do nothing.
int32_t SetCurrentTrack(ProjektInfo* pi, int32_t track, int32_t unused, int32_t flags);
int32_t GetRangeFirstTrack(ProjektInfo* pi);
// One wheel notch (direction 0 up, 1 down) with the modifiers Shift 1, Ctrl 2, Alt 4:
// the action of the wheel table (2 zoom, 3 track zoom, 4 wave zoom, 5 half section
// vertically, 6 next track, other: a scroll step with the cursor while stopped).
void DoMouseWheel(ProjektInfo* pi, int32_t modifiers, int32_t direction);
int32_t& MouseWheelAction(int32_t index);
bool IsViewButtonDown();

// The drop handler of a project window (installed by the file-opening module).
using DropHandler = void (*)(ProjektInfo* pi, plat::win::HWND view, plat::win::HDROP drop);
void SetViewDropHandler(DropHandler handler);
