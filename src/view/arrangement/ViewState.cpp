// The view's state beside the projects: draw-mode slots, stored section heights.
#include "view/arrangement/ViewState.h"

#include "view/mouse/ArrangementMouse.h"

#include <algorithm>
#include <array>
#include <map>

#include "engine/Lists.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/HoverTexts.h"
#include "view/heads/ProjectBar.h"
#include "view/arrangement/Snapshots.h"

namespace {
// Keeps view state in maps keyed by project or track pointer, beside the engine's records, and
// answers questions about a project's kind, tracks and sections from those records. The accessors
// that return a reference into a map create a missing entry, so merely reading can add one.
// ForgetViewState takes a project's entries out; until then, a new project at the same address
// would find the old ones.
std::map<const ProjektInfo*, std::array<int32_t, 3>> g_heights;
std::map<const ProjektInfo*, int32_t> g_currentTrack;
std::map<const ProjektInfo*, std::array<RulerMarkPositions, 3>> g_rulerMarks;
std::map<const SampleInfo*, std::array<int32_t, 3>> g_trackHeights;
int32_t g_split = 50;
bool g_oldSpacing = true;
ProjectWindowUpdater g_updater = nullptr;
}  // namespace

int32_t DrawModeSlotOf(const ProjektInfo* pi) { return pi ? std::clamp(pi->pi_DrawMode, 0, 3) : 0; }

// Tests the project itself because slot 0, returned for null, is a real slot with flags of its
// own.
uint32_t DrawFlags(const ProjektInfo* pi) { return pi ? DrawModeTable()[DrawModeSlotOf(pi)].flags1 : 0; }

bool IsWaveProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == 1; }
bool IsWaveView(const ProjektInfo* pi) { return IsVirtualProject(pi) && (pi->pi_Flags & PF_ONEWAVEVIEW); }
bool ActsAsWave(const ProjektInfo* pi) { return IsWaveProject(pi) || IsWaveView(pi); }

// Walks the whole list on each call, so loops should fetch the count once.
int32_t TrackCount(const ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(const_cast<EngineList*>(&pi->pi_TrackList)); t; t = NextOf(t)) ++n;
    return n;
}

SampleInfo* TrackAt(ProjektInfo* pi, int32_t index) {
    if (!pi || index < 0) return nullptr;
    // An index past the end runs off the list and yields null, as index 3 does with three tracks.
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    while (t && index-- > 0) t = NextOf(t);
    return t;
}

int32_t CurrentSection(const ProjektInfo* pi) { return pi ? std::clamp(pi->pi_CurrentDisplay, 0, 2) : 0; }

TrackDisplay* SectionDisplay(ProjektInfo* pi, int32_t section) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!t) return nullptr;
    return &t->si_Displays[section < 0 ? CurrentSection(pi) : std::clamp(section, 0, 2)];
}

int32_t& SectionTrackHeight(ProjektInfo* pi, int32_t section) {
    return g_heights[pi][std::clamp(section, 0, 2)];
}

RulerMarkPositions& RulerMarksOf(const ProjektInfo* pi, int32_t section) {
    // A new entry starts with its marks at -1 through the member initializers, so none counts as
    // drawn.
    return g_rulerMarks[pi][std::clamp(section, 0, 2)];
}

void ForgetViewState(ProjektInfo* pi) {
    g_heights.erase(pi);
    g_rulerMarks.erase(pi);
    // Needs the track list intact: the height values are found only through its tracks, so call
    // this before the tracks are freed.
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) g_trackHeights.erase(t);
    g_currentTrack.erase(pi);
    ForgetHeadControls(pi);
    ForgetProjectSnapshots(pi);
    ForgetMarkerLock(pi);
    ForgetArrangementMouse(pi);
    ForgetProjectToolTip(pi);
}

int32_t GetCurrentTrackIndex(const ProjektInfo* pi) {
    if (!pi) return 0;
    auto it = g_currentTrack.find(pi);
    const int32_t t = it == g_currentTrack.end() ? 0 : it->second;
    // Checked on reading because the list may have shrunk since the index was stored: 5 stored
    // with four tracks left gives 0.
    return t >= 0 && t < TrackCount(pi) ? t : 0;
}

void StoreCurrentTrack(const ProjektInfo* pi, int32_t index) {
    if (pi && index >= 0 && index < TrackCount(pi)) g_currentTrack[pi] = index;
}

void SetProjectWindowUpdater(ProjectWindowUpdater fn) { g_updater = fn; }

int UpdateProjectWindow(ProjektInfo* pi, int32_t flags) { return g_updater ? g_updater(pi, flags) : 0; }


// First use creates 0, the default weight. The reference stays valid until the track's entry is
// erased.
int32_t& TrackHeightValue(const SampleInfo* track, int32_t section) { return g_trackHeights[track][std::clamp(section, 0, 2)]; }
int32_t& SectionSplitPercent() { return g_split; }
bool& OldTrackSpacing() { return g_oldSpacing; }

ViewHooks& GetViewHooks() {
    static ViewHooks hooks;
    return hooks;
}

void RefreshTrackExtSwitches(SampleInfo* track) {
    TrackExtInfo* te = track ? track->si_TrackExt : nullptr;
    // Only the lowest extension bit follows TF_HIDDEN, in both directions, so this must run after
    // the track flag changes.
    if (!te) return;
    // The heads and the render engine read the hidden switch from the extension.
    if (track->si_TrackFlags & TF_HIDDEN)
        te->te_Flags |= 0x1u;
    else
        te->te_Flags &= ~0x1u;
}
