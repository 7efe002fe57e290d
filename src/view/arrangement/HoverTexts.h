// Hover texts of the arrangement: the project's tooltip window and its registered
// control rectangles, what lies under a point (object handles, curve points,
// markers, the cursor mark, the range, the ruler) and the texts of the track head
// and project bar controls.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

class CToolTip;

// What the hover texts ask of the program; any entry may be empty.
struct HoverTextHooks {
    // A command's keyboard shortcut ("Ctrl+S"); empty when it has none.
    std::string (*shortcutText)(uint32_t command) = nullptr;
    // A command's menu text (without "&" and the tab part); empty when unknown.
    std::string (*menuText)(uint32_t command) = nullptr;
};
HoverTextHooks& GetHoverTextHooks();

// The project's tooltip window, made (bound to the view) on first use; null while the
// project has no view.
CToolTip* ProjectToolTip(ProjektInfo* pi);
// Destroys the project's tooltip window (its view goes).
void ForgetProjectToolTip(ProjektInfo* pi);
// Registers a control rectangle with a string-table id (fixed text) or a command id
// (text built on demand) and an index (the track); stores the tool index in the
// control record when one is given. -1 while the project has no view.
int AddViewTooltip(ProjektInfo* pi, const plat::win::RECT& r, int textId, int commandId, int32_t index,
                   void** controlTooltip = nullptr);

// Registers the track head, project bar and section header controls of the layout
// (again only when they changed).
void RegisterViewTooltips(ProjektInfo* pi);

// What lies at a client point of the view: with a tooltip window its text is set;
// 1 when something there has a text, 0 otherwise (always 0 while playing).
int GetViewTooltipAt(ProjektInfo* pi, int32_t x, int32_t y, CToolTip* tip);

// The texts; each Get...Tooltip sets it into the window (when given) and returns 1.
std::string HeadControlText(ProjektInfo* pi, int id, int32_t track);
int GetHeadControlTooltip(CToolTip* tip, ProjektInfo* pi, int id, int32_t track);
// Object hit kinds: 2 start (34 in the crossfade with the predecessor), 3 end,
// 4 fade-in, 5 fade-out, 6 and 7 fade offsets, 8 volume, 1 body.
std::string ObjectHandleText(ProjektInfo* pi, PlayListEntry* o, int kind);
int GetObjectHandleTooltip(CToolTip* tip, ProjektInfo* pi, PlayListEntry* o, int kind);
// Curve slots: 0 volume, 1 pan, 19 surround, -1 wave drawing, others MIDI and
// plug-in automation (`name` the curve's name for those).
std::string CurvePointText(ProjektInfo* pi, double value, int32_t position, int32_t slot, const char* name = nullptr);
int GetCurvePointTooltip(CToolTip* tip, ProjektInfo* pi, SampleInfo* track, RubberListEntry* point, int32_t slot);
std::string MarkerText(ProjektInfo* pi, MarkerListEntry* m);
int GetMarkerTooltip(CToolTip* tip, ProjektInfo* pi, MarkerListEntry* m);
// rulerKind 2: the ruler half that extends ranges.
std::string CursorText(ProjektInfo* pi, int rulerKind);
int GetCursorTooltip(CToolTip* tip, ProjektInfo* pi, int rulerKind);
// range null: the project's current range; textId 0: 883.
std::string RangeText(ProjektInfo* pi, const RangeInfo* range, int textId);
int GetRangeTooltip(CToolTip* tip, ProjektInfo* pi, const RangeInfo* range, int textId);

// The object volume in dB as the volume handle shows it (-90 for 0 and below, values
// within 0.01 of 0 as 0).
double ObjectVolumeDb(int32_t volume);

// Installs the view's tooltip queries.
void InstallHoverTextHooks();
