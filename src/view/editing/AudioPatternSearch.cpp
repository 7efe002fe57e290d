// Similar audio pattern search over colour-waveform data.
#include "view/editing/AudioPatternSearch.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "edit/markers/MarkerLists.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/WaveColors.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
constexpr int kSlider = 596, kPercent = 586, kResult = 599;
// Sensitivity runs from 0 to 3200 and is the bound that SearchAudioPattern puts on the mean colour
// difference. Projects of kLongProject or more are not searched again while the slider is still
// moving.
constexpr int32_t kMaxSensitivity = 3200, kLongProject = 26460000;
// Static, so the last slider position carries over to the next dialog, even after a cancel.
int32_t g_sensitivity = 640;

const char* Text(int id, const char* fallback) {
    const char* s = plat::res::FindString(id);
    return s ? s : fallback;
}

// Match markers sit in the same list as the user's own; this flag alone tells them apart, so
// removal and range creation must both test it.
bool IsMatch(const MarkerListEntry* m) { return (m->mle_Flags & kMatchMarkerFlag) != 0; }

// The project's range copied into a new wave clip (first track, values as they are).
ProjektInfo* CopyRangeToNewClip(ProjektInfo* pi) {
    const RangeInfo& r = pi->pi_RangeInfo;
    // The range ends may be stored in either order.
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    SampleInfo* src = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!src || b <= a) return nullptr;
    ProjektInfo* clip = CreateClipProjekt(pi, b - a, 1);
    SampleInfo* dst = clip ? HeadOf<SampleInfo>(&clip->pi_TrackList) : nullptr;
    if (!dst) return clip;
    const int ch = std::max(1, src->si_Channels);
    // Pointer positions count single values, not frames, hence the factor ch: a stereo range from
    // 100 to 300 starts at value 200 and covers 400 values.
    VPointer* rd = CreateSamplePointer(src, static_cast<int64_t>(a) * ch, VP_READ, "Comparisonics", __LINE__, 1);
    VPointer* wr = rd ? CreateSamplePointer(dst, 0, VP_WRITE, "Comparisonics", __LINE__, 1) : nullptr;
    if (rd && wr) {
        // Bounded by the new track's size, so the writer never runs past its end.
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(b - a) * ch, dst->si_Size);
        for (int64_t i = 0; i < n; ++i) WritePointerValue(wr, ReadPointerValue(rd));
    }
    if (wr) DeleteVPointer(wr);
    if (rd) DeleteVPointer(rd);
    return clip;
}

// Modal dialog that searches once on opening and again as the slider moves. It leaves its results
// as flagged markers in the target and owns neither project; RunAudioPatternSearch turns the
// markers into ranges or removes them once the dialog has closed.
class SimilarAudioPatternDialog : public pw::DialogWindow {
public:
    SimilarAudioPatternDialog(pw::HWND owner, ProjektInfo* target, ProjektInfo* clip)
        : DialogWindow(436, owner), target_(target), clip_(clip) {}

protected:
    bool OnInitDialog() override {
        // The slider is inverted: its top is the highest sensitivity.
        pw::SendDlgItemMessage(Handle(), kSlider, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, kMaxSensitivity));
        pw::SendDlgItemMessage(Handle(), kSlider, pw::TBM_SETPAGESIZE, 0, 10);
        // With the inverted scale, the initial sensitivity of 640 puts the slider at 2560.
        pw::SendDlgItemMessage(Handle(), kSlider, pw::TBM_SETPOS, 1, kMaxSensitivity - g_sensitivity);
        ShowPercent();
        Search();
        return true;
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg != pw::WM_VSCROLL) return DialogWindow::OnMessage(msg, w, l, handled);
        *handled = true;
        const int code = static_cast<int>(w & 0xFFFF);
        const auto pos = pw::SendDlgItemMessage(Handle(), kSlider, pw::TBM_GETPOS, 0, 0);
        g_sensitivity = std::clamp(kMaxSensitivity - static_cast<int32_t>(pos), 0, kMaxSensitivity);
        ShowPercent();
        // A search walks the whole target and replaces its markers, so for long projects it waits
        // for the end of the scroll; the percentage still follows every move.
        if (target_->pi_Length < kLongProject || code == pw::SB_ENDSCROLL) Search();
        return 0;
    }

private:
    void ShowPercent() {
        char t[32];
        // 32 steps make one percent: 640 shows 20 %, 3200 shows 100 %, and the division truncates,
        // so 639 shows 19 %.
        std::snprintf(t, sizeof t, "%d %%", g_sensitivity / 32);
        pw::SetDlgItemText(Handle(), kPercent, t);
    }
    void Search() {
        const int32_t n = SearchAudioPattern(target_, clip_, g_sensitivity);
        char t[64];
        std::snprintf(t, sizeof t, Text(1022, "%d matches found"), static_cast<int>(n));
        pw::SetDlgItemText(Handle(), kResult, t);
    }
    ProjektInfo* target_;
    ProjektInfo* clip_;
};
}  // namespace

int32_t& AudioSearchSensitivity() { return g_sensitivity; }

void RemoveMatchMarkers(ProjektInfo* target) {
    if (!target) return;
    bool removed = false;
    MarkerListEntry* next = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&target->pi_MarkerLists[0]); m; m = next) {
        // Fetched before the deletion, as the entry's link can't be relied on afterwards.
        next = NextOf(m);
        if (IsMatch(m)) {
            DeleteCursorEntry(target, m, 0);
            removed = true;
        }
    }
    // An undo step is made only if a marker really went, so a first search adds none here.
    if (removed) CreateUndoProjekt(target, 573, 0, 0);
}

// Slides the clip's colour blocks along the target's, block by block, and marks each position
// where the mean squared colour difference stays below the sensitivity. Old match markers go
// first, even if the search then ends early for lack of colour data. Only the first track of each
// project is compared.
int32_t SearchAudioPattern(ProjektInfo* target, ProjektInfo* clip, int32_t sensitivity) {
    RemoveMatchMarkers(target);
    if (!target || !clip) return 0;
    const WaveColorTrack* C = GetWaveColors(HeadOf<SampleInfo>(&clip->pi_TrackList));
    const WaveColorTrack* T = GetWaveColors(HeadOf<SampleInfo>(&target->pi_TrackList));
    // An empty clip must stop here because its block count is the divisor below.
    if (!C || !T || C->colours.empty()) return 0;
    // Signed counts: with a target shorter than the clip, t - c is negative and the loop doesn't
    // run.
    const int64_t c = static_cast<int64_t>(C->colours.size()), t = static_cast<int64_t>(T->colours.size());
    const int32_t L = T->blockLength;
    int32_t count = 0;
    for (int64_t i = 0; i < t - c; ++i) {
        int64_t d = 0;
        for (int64_t k = 0; k < c; ++k) {
            const uint32_t a = C->colours[static_cast<size_t>(k)], b = T->colours[static_cast<size_t>(i + k)];
            // Sums the squared differences of the three low colour bytes; the top byte is ignored.
            for (int s = 0; s < 24; s += 8) {
                const int64_t e = static_cast<int64_t>((a >> s) & 0xFF) - static_cast<int64_t>((b >> s) & 0xFF);
                d += e * e;
            }
        }
        // Mean per block, in whole numbers. If every block differs by 20 in one byte, the mean is
        // 400 and matches at 640; a difference of 26 gives 676 and doesn't. At sensitivity 0 even
        // identical data fails, since the comparison is strict.
        if (d / c < sensitivity) {
            RangeRequest q;
            // Block index to sample position, limited before the narrowing to 32 bits.
            q.rr_Start = q.rr_End = static_cast<int32_t>(std::min<int64_t>(i * L, INT32_MAX));
            q.rr_Name = "Match";
            q.rr_Mode = 1;
            // Only markers actually created are counted.
            if (MarkerListEntry* m = NewCursorEntry(target, q, 0)) {
                m->mle_Flags |= kMatchMarkerFlag;
                ++count;
            }
        }
    }
    DrawTimeRulers(target);
    return count;
}

int RunAudioPatternSearch(ProjektInfo* pi, pw::HWND owner) {
    if (!pi) return 0;
    if (GetViewHooks().stopPlay && GetViewHooks().isPlaying && GetViewHooks().isPlaying()) GetViewHooks().stopPlay();
    ProjektInfo* clip = GetClipProjekt(1);
    bool temporary = false;
    if (!clip) {
        const RangeInfo& r = pi->pi_RangeInfo;
        if (r.ri_Left == r.ri_Right || r.ri_Left < 0) {
            ShowMessage("No range marked!", 0);
            return 0;
        }
        // The copy is attempted only for a project of kind 1; otherwise clip stays null and the
        // message appears.
        if (pi->pi_Kind != 1 || !(clip = CopyRangeToNewClip(pi))) {
            ShowMessage(Text(21268, "No Clip !\nPlease select a range and press 'c'."), 0);
            return 0;
        }
        temporary = true;
    }
    ProjektInfo* target = pi;
    // The search finds nothing without colour data, so both projects need it before the dialog
    // opens and runs its first search.
    EnsureProjectWaveColors(clip);
    EnsureProjectWaveColors(target);
    SimilarAudioPatternDialog dlg(owner, target, clip);
    const int answer = static_cast<int>(dlg.DoModal());
    if (answer == pw::IDOK) {
        // Kept so that the user's range is the same after the new range entries have been made.
        const RangeInfo saved = pi->pi_RangeInfo;
        // Range names count up from F20 in marker list order.
        int32_t n = 20;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&target->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (!IsMatch(m)) continue;
            char name[16];
            std::snprintf(name, sizeof name, "F%ld", static_cast<long>(n));
            RangeRequest q;
            q.rr_Start = m->mle_Start;
            // A match near the end is cut at the project's length: start 5000 with a clip of 2000
            // in a project of 6000 ends at 6000.
            q.rr_End = std::min(m->mle_Start + clip->pi_Length, target->pi_Length);
            q.rr_Name = name;
            q.rr_Mode = 3;
            if (MarkerListEntry* r = NewRangeEntry(target, q)) {
                r->mle_Top = 32767;
                r->mle_Bottom = -32768;
            }
            ++n;
        }
        pi->pi_RangeInfo = saved;
    } else {
        RemoveMatchMarkers(target);
        DrawTimeRulers(target);
    }
    // Deleted last, since the dialog and the loop above still read the clip; a clip that already
    // existed is left alone.
    if (temporary) DeleteProjekt(clip);
    return answer;
}
