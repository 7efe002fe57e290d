// What the arrangement view keeps beside a project: the draw-mode table of the
// four display slots, each section's stored track height, the project kinds as the
// view tells them apart, and the refresh entry the view installs.
#pragma once

#include <cstdint>
#include <string>

#include "audio/sync/SyncState.h"
#include "engine/Records.h"
#include "view/arrangement/DrawModes.h"

// Bits of a draw-mode slot's first flag word that the view reads.
constexpr uint32_t DM_HEADS = 0x40, DM_VERTICAL = 0x80, DM_CURSORS = 0x400, DM_BORDER = 0x1000,
                   DM_NO_BORDER_SCROLL = 0x8000, DM_MOVE_THRESHOLD = 0x40000;
// The four slots: view/arrangement/DrawModes.h.
// The project's slot (0..3, from pi_DrawMode) and its first flag word (0 without project).
int32_t DrawModeSlotOf(const ProjektInfo* pi);
uint32_t DrawFlags(const ProjektInfo* pi);

// Kinds.
bool IsWaveProject(const ProjektInfo* pi);
// IsVirtualProject: audio/sync/SyncState.h.
// A virtual project made to show one wave project.
bool IsWaveView(const ProjektInfo* pi);
// Wave project or wave view.
bool ActsAsWave(const ProjektInfo* pi);
int32_t TrackCount(const ProjektInfo* pi);
SampleInfo* TrackAt(ProjektInfo* pi, int32_t index);

// The current display section (below 0 counts as 0) and its master display: the
// first track's display of that section; null without tracks.
int32_t CurrentSection(const ProjektInfo* pi);
TrackDisplay* SectionDisplay(ProjektInfo* pi, int32_t section = -1);

// Each section's stored track height (0: the layout computes it).
int32_t& SectionTrackHeight(ProjektInfo* pi, int32_t section);
// The x at which each ruler position mark of a section was last drawn (-1: not
// drawn); drawing a mark again at that x erases it.
struct RulerMarkPositions {
    int32_t cursor = -1, play = -1, sync = -1;
};
RulerMarkPositions& RulerMarksOf(const ProjektInfo* pi, int32_t section);
// Forgets what the view kept for a project (its window went).
void ForgetViewState(ProjektInfo* pi);

// The one refresh entry: the project's window (see UpdateProjectWindow of the view)
// and the redraw of changed tracks after a view change. Set by the view module.
int UpdateProjectWindow(ProjektInfo* pi, int32_t flags);
void UpdateDisplays(ProjektInfo* pi);
using ProjectWindowUpdater = int (*)(ProjektInfo* pi, int32_t flags);
void SetProjectWindowUpdater(ProjectWindowUpdater fn);

// The current track of a project (kept by the view): the index when it lies inside
// the track list, else 0; the setter ignores numbers outside it.
int32_t GetCurrentTrackIndex(const ProjektInfo* pi);
void StoreCurrentTrack(const ProjektInfo* pi, int32_t index);

// A track's height value in a section: 0 default weight (32768), above 0 a relative
// weight, -1 a fixed height, below -1 collapsed.
int32_t& TrackHeightValue(const SampleInfo* track, int32_t section);
// The section split in percent (two and three sections) and the old-spacing option.
int32_t& SectionSplitPercent();
bool& OldTrackSpacing();

// What the view asks of the program and of later subsystems; any entry may be empty.
struct ViewHooks {
    // Playback and recording.
    bool (*isPlaying)() = nullptr;
    void (*stopPlay)() = nullptr;
    int32_t (*playPosition)(ProjektInfo* pi) = nullptr;  // -1 when not playing
    void (*relocatePlay)(ProjektInfo* pi, int mode) = nullptr;
    // The video window shows the picture at the project's new cursor or range start.
    void (*videoFollowCursor)(ProjektInfo* pi) = nullptr;
    bool (*isRecording)(ProjektInfo* pi) = nullptr;
    void (*stopRecord)() = nullptr;
    void (*stopInputMonitoring)(ProjektInfo* pi) = nullptr;
    bool (*altHeld)() = nullptr;
    // The shell: recent files, the file dialog (save or open: title, filter, start
    // folder and name in, the chosen full path out; false on cancel; empty: the
    // platform's file dialog), window titles.
    void (*addToRecentFileList)(const std::string& path) = nullptr;
    // Reads a session file: opens its projects and places the windows; false when
    // the file could not be read.
    bool (*openSessionFile)(const std::string& path) = nullptr;
    // Opens a CD project file (.TCD) as a wave project with its CD markers; the
    // project, or none after the message.
    ProjektInfo* (*openCdProject)(const std::string& path) = nullptr;
    // The end of a CD-track drag: the CD track that started at trackStart moves to the
    // dropped range start. Empty: the range stays where it was dropped.
    void (*finishCdTrackDrag)(ProjektInfo* pi, int32_t trackStart, int32_t left) = nullptr;
    bool (*chooseFile)(bool save, const std::string& title, const std::string& filter, const std::string& folder,
                       const std::string& name, std::string* path) = nullptr;
    void (*setWindowTitle)(void* frame, const std::string& text) = nullptr;
    std::string (*getWindowTitle)(void* frame) = nullptr;
    // Time displays (fields 0 start or cursor, 1 length, 2 end).
    void (*showPositionInTimeDisplays)(ProjektInfo* pi, int32_t field, int32_t position) = nullptr;
    void (*showTransportTime)(ProjektInfo* pi, int32_t field, int32_t position) = nullptr;
    // The range overlay, rulers and range pages (the arrangement drawing, managers).
    void (*redrawRangeChange)(ProjektInfo* pi, const RangeInfo& oldRange, const RangeInfo& newRange) = nullptr;
    void (*drawTimeRulers)(ProjektInfo* pi, int changed) = nullptr;
    void (*passToLinkedEditor)(ProjektInfo* pi) = nullptr;
    void (*notifyRangeListChanged)(ProjektInfo* pi) = nullptr;
    // A section's visible range changed (editors that follow the arrangement view).
    void (*visibleRangeChanged)(ProjektInfo* pi) = nullptr;
    // After the displays were drawn again: the scroll position for the control surface.
    void (*scrollFeedback)(ProjektInfo* pi) = nullptr;
    // The user zoomed the arrangement with the mouse to show samples start .. end.
    void (*rangeZoomedWithMouse)(ProjektInfo* pi, int32_t start, int32_t end) = nullptr;
    // The mixer binds to the active project.
    void (*bindMixer)(ProjektInfo* pi) = nullptr;
    // The track became the current one: the open mixer scrolls its strip into view.
    void (*showTrackInMixer)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The view of a project got the focus: the open time-stretch patcher follows it.
    // A project returned is made current again and its window activated.
    ProjektInfo* (*patcherFollowFocus)(ProjektInfo* pi) = nullptr;
};
ViewHooks& GetViewHooks();

// Brings a track's extension switches (hidden) in line with its track flags.
void RefreshTrackExtSwitches(SampleInfo* track);
