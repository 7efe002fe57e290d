// Hover texts of the arrangement.
#include "view/arrangement/HoverTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "edit/markers/DisplaySections.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Messages.h"
#include "edit/wave/OneTrackView.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/midi/Midi.h"
#include "ui/time/TimeText.h"
#include "ui/widgets/ToolTip.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/heads/TrackStateBits.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// The text or command id of each track head control (0: no text).
int HeadControlId(int32_t k) {
    // The number travels with the tool: RegisterViewTooltips stores it, and the tip hands it back
    // through viewToolText to HeadControlText, which picks the text. A control that maps to 0 gets
    // no tool.
    switch (k) {
        case kHeadMute: return 640;
        case kHeadSolo: return 636;
        case kHeadLock: return 637;
        case kHeadRecord: return 641;
        case kHeadTrackInfo: return 635;
        case kHeadVolumeCurve: return 638;
        case kHeadPanCurve: return 639;
        case kHeadVolumeFader: return 644;
        case kHeadPanFader: return 645;
        case kHeadTrackType: return 1081;
        case kHeadInput: return 1082;
        case kHeadOutput: return 1083;
        case kHeadFx: return 891;
        case kHeadPlugins: return 1084;
        case kHeadSlotMenu: return 677;
        case kHeadMonitoring: return 63370;
        case kHeadMidiSection: return 63372;
        case kHeadMidiOutput: return 63373;
        case kHeadMidiOutputMenu: return 63374;
        case kHeadMidiChannel: return 63375;
        case kHeadMidiTranspose: return 63376;
        case kHeadMidiLoBank: return 63377;
        case kHeadMidiHiBank: return 63378;
        case kHeadMidiDrumMap: return 63379;
        case kHeadMidiPatch: return 63380;
        default: return 0;
    }
}
int ProjectBarId(int32_t k) {
    // Runs of neighbouring controls map to runs of ids, so the third mix snapshot gets 33621.
    // HeadControlText tests for the same id ranges, and the two must change together.
    if (k >= kBarMixSnapshot0 && k < kBarMixSnapshot0 + 4) return 33619 + k - kBarMixSnapshot0;
    if (k >= kBarViewSnapshot0 && k < kBarViewSnapshot0 + 4) return 33623 + k - kBarViewSnapshot0;
    switch (k) {
        case kBarMulticard: return 642;
        case kBarSurround: return 643;
        case kBarLockMarkers: return 649;
        case kBarMarkers: return 588;
        case kBarGrid: return 589;
        case kBarGlobalMute: return 894;
        case kBarGlobalSolo: return 895;
        case kBarHideBusses: return 896;
        default: return 0;
    }
}
int SectionHeaderId(int32_t k) {
    if (k >= kHeaderTime0 && k < kHeaderTime0 + 5) return 33800 + k - kHeaderTime0;
    switch (k) {
        case kHeaderHZoomIn: return 32772;
        case kHeaderHZoomOut: return 32774;
        case kHeaderVZoomIn: return 32794;
        case kHeaderVZoomOut: return 32796;
        case kHeaderHZoomMenu: return 33834;
        case kHeaderVZoomMenu: return 33835;
        default: return 0;
    }
}

// One registered control. The rectangle holds left, top, width and height, not edges. Equality
// covers every field, so a control that moved, changed size or lies at another address makes
// RegisterViewTooltips build the tools again.
struct ToolEntry {
    pw::RECT r;
    int id;
    int32_t index;
    HeadControl* control;
    bool operator==(const ToolEntry& o) const {
        return r.left == o.r.left && r.top == o.r.top && r.right == o.r.right && r.bottom == o.r.bottom && id == o.id &&
               index == o.index && control == o.control;
    }
};
// What each project's tip was last given. An entry must go whenever its tip goes, or the next
// registration would take the new tip's tools for already present.
std::map<const ProjektInfo*, std::vector<ToolEntry>>& Registered() {
    static std::map<const ProjektInfo*, std::vector<ToolEntry>> registered;
    return registered;
}

// Owns the tips; the pointers handed out by ProjectToolTip end when the tip is remade or
// forgotten. The key is the project's address, which a later project can reuse.
std::map<const ProjektInfo*, std::unique_ptr<CToolTip>>& Tips() {
    static std::map<const ProjektInfo*, std::unique_ptr<CToolTip>> tips;
    return tips;
}

// Most formats come from string resources, so the arguments must match the placeholders of the
// loaded text in order and type, and strings must be passed as char pointers. Output beyond 1199
// characters is cut.
std::string Printf(const char* format, ...) {
    if (!format) return {};
    char buf[1200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

const char* Str(int id) { return LoadResString(id, ""); }

std::string Position(ProjektInfo* pi, int32_t samples) {
    char t[TIME_TEXT_SIZE] = {};
    FormatPosition(pi, samples, t, 0, 0, 0, sizeof t);
    return t;
}
std::string Length(ProjektInfo* pi, int32_t samples) {
    char t[TIME_TEXT_SIZE] = {};
    FormatPosition(pi, samples, t, 1, 0, 0, sizeof t);
    return t;
}

// A tip's text is the title of its window. The result is 1 even without a tip, since callers use
// it to report that there is a text.
int SetTip(CToolTip* tip, const std::string& text) {
    if (tip && tip->Handle()) pw::SetWindowText(tip->Handle(), text.c_str());
    return 1;
}

bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }

// si_Displays has three entries per track, so the count is held to 1 to 3 before it bounds a loop.
int32_t Sections(const ProjektInfo* pi) { return std::clamp(pi->pi_Displays, 1, 3); }

bool InDisplay(const TrackDisplay* td, int32_t x, int32_t y) {
    // The right and bottom edges are outside, so two adjoining displays never both claim a pixel.
    return x >= td->td_Left && x < td->td_Left + td->td_Width && y >= td->td_Top && y < td->td_Top + td->td_Height;
}

std::string TrackOutputName(SampleInfo* track) {
    char name[160] = {};
    if (track && track->si_OutputDevice >= 0) GetAudioOutDeviceName(track->si_OutputDevice, name, sizeof name, 0);
    return name;
}
std::string TrackInputName(SampleInfo* track) {
    char name[160] = {};
    // A device number beyond the present devices leaves the name empty.
    if (track && track->si_InputDevice >= 0 && track->si_InputDevice < GetNumRecordDevices())
        GetAudioInDeviceName(track->si_InputDevice, name, sizeof name, 0);
    return name;
}

// The volume fader's assignment text of a track.
const char* FaderAssignment(const SampleInfo* t) {
    if (!t || !IsMidiTrack(t)) return "Controls Audio Track Volume";
    // The order decides: Controller 7 wins over the other bits, and velocity together with audio
    // must be tested before velocity alone.
    const uint32_t f = t->si_TrackFlags;
    if (f & TS_FADER_CC7) return "Current setting: controlling MIDI Volume (Controller 7).";
    if ((f & TS_FADER_VELOCITY) && (f & TS_FADER_AUDIO))
        return "Current setting: controlling Audio Volume and MIDI velocity scaling.";
    if (f & TS_FADER_VELOCITY) return "Current setting: controlling MIDI velocity scaling.";
    return "Controls Audio Track Volume";
}

// A command's text with its shortcut on the first line.
std::string CommandText(uint32_t id) {
    const HoverTextHooks& h = GetHoverTextHooks();
    std::string menu = h.menuText ? h.menuText(id) : std::string();
    const std::string key = h.shortcutText ? h.shortcutText(id) : std::string();
    if (!key.empty()) menu += " [" + key + "]";
    std::string help = Str(static_cast<int>(id));
    if (const size_t nl = help.find('\n'); nl != std::string::npos) help.resize(nl);  // the prompt, not the short name
    return menu + "\n\n" + help;
}

std::string AppendShortcutToFirstLine(std::string text, uint32_t command) {
    const HoverTextHooks& h = GetHoverTextHooks();
    const std::string key = h.shortcutText ? h.shortcutText(command) : std::string();
    if (key.empty()) return text;
    const size_t nl = text.find('\n');
    // The shortcut goes before the first line break: "Store zoom level" followed by its help
    // becomes "Store zoom level [F5]" with the help unchanged below.
    text.insert(nl == std::string::npos ? text.size() : nl, " [" + key + "]");
    return text;
}
}  // namespace

HoverTextHooks& GetHoverTextHooks() {
    static HoverTextHooks hooks;
    return hooks;
}

// Makes the tip at first use and returns null if there is no view or its window cannot be made. A
// tip that has lost its window or belongs to another view is replaced, and its controls are
// registered anew.
CToolTip* ProjectToolTip(ProjektInfo* pi) {
    if (!pi || !pi->pi_View) return nullptr;
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    // This lookup creates an empty entry for a new project; the failure path below erases it
    // again, after which the reference is no longer valid.
    auto& tip = Tips()[pi];
    // A tip made for another view is not this one's: its window went with that view,
    // or the project record it was kept for was freed and a new project took its
    // address. Texts set on it would show nowhere; a new tip is made for this view.
    bool remade = false;
    if (tip && (!tip->Handle() || !pw::IsWindow(tip->Handle()) || tip->Owner() != view->Handle())) {
        if (tip->Handle() && pw::IsWindow(tip->Handle())) pw::DestroyWindow(tip->Handle());
        tip.reset();
        // Without this RegisterViewTooltips would find its list unchanged and could leave the new
        // tip without tools.
        Registered().erase(pi);
        remade = true;
    }
    if (!tip) {
        tip = std::make_unique<CToolTip>();
        if (!view->Handle() || !tip->Create(view->Handle())) {
            Tips().erase(pi);
            return nullptr;
        }
    }
    // Taken before registering, which calls this function again. That inner call finds a tip that
    // passes the checks, so it makes none and the recursion ends there.
    CToolTip* shown = tip.get();
    // The new tip takes the view's controls now (the first tip takes them as the view
    // lays itself out).
    if (remade) RegisterViewTooltips(pi);
    return shown;
}

// Needed when a project goes away, since both maps are keyed by its address. Calling it for a
// project without a tip does no harm.
void ForgetProjectToolTip(ProjektInfo* pi) {
    Registered().erase(pi);
    auto it = Tips().find(pi);
    if (it == Tips().end()) return;
    if (it->second && it->second->Handle()) pw::DestroyWindow(it->second->Handle());
    Tips().erase(it);
}

int AddViewTooltip(ProjektInfo* pi, const pw::RECT& r, int textId, int commandId, int32_t index, void** control) {
    CToolTip* tip = ProjectToolTip(pi);
    if (!tip) return -1;
    const pw::RECT rect{r.left, r.top, r.left + r.right, r.top + r.bottom};  // left, top, width, height given
    // The tool gets no text of its own, only an id and an index, so the text is built when it is
    // asked for and shows current names and devices. The command id stands in when the text id is
    // 0.
    const int tool = tip->AddTool(rect, static_cast<const char*>(nullptr), textId ? textId : commandId, index);
    // The tool number itself is stored in the control's pointer field; it is not an address.
    // Without a tip the field stays as it was.
    if (control) *control = reinterpret_cast<void*>(static_cast<intptr_t>(tool));
    return tool;
}

void RegisterViewTooltips(ProjektInfo* pi) {
    if (!pi || !pi->pi_View) return;
    // The list is built in full first and the tip is touched only if it differs, so calling this
    // after every layout is cheap. The index means the track for heads, the section for section
    // headers, and is -1 for the project bar.
    std::vector<ToolEntry> tools;
    auto add = [&](HeadControl* c, int id, int32_t index) {
        // Controls with no width or height are not laid out and get no tool.
        if (c && id && c->width > 0 && c->height > 0) tools.push_back({{c->x, c->y, c->width, c->height}, id, index, c});
    };
    if (SectionHasTrackHeads(pi, 0))
        for (int32_t i = pi->pi_VisibleStartChannels[0]; i < pi->pi_VisibleEndChannels[0]; ++i)
            if (HeadControl* c = TrackHeadControls(TrackAt(pi, i)))
                for (int32_t k = 0; k < kHeadControlCount; ++k) add(&c[k], HeadControlId(k), i);
    if (HeadControl* bar = ProjectBarControls(pi))
        for (int32_t k = 0; k < kProjectBarCount; ++k) add(&bar[k], ProjectBarId(k), -1);
    for (int32_t s = 0; s < Sections(pi); ++s)
        if (HeadControl* h = SectionHeaderControls(pi, s))
            for (int32_t k = 0; k < kHeaderControlCount; ++k) add(&h[k], SectionHeaderId(k), s);
    // The tip first: one made again for this view forgets what was registered.
    CToolTip* tip = ProjectToolTip(pi);
    if (!tip) return;
    std::vector<ToolEntry>& last = Registered()[pi];
    // The count is compared as well, because an unchanged list says nothing about a tip that does
    // not hold its tools.
    if (tools == last && tip->ToolCount() == tools.size()) return;
    tip->RemoveAllTools();
    for (const ToolEntry& t : tools) AddViewTooltip(pi, t.r, t.id, 0, t.index, &t.control->tooltip);
    last = tools;
}

// 65536 is 0 dB: 32768 gives about -6.02 and 131072 about +6.02. Zero and below give -90 instead
// of a logarithm of infinity, and values within 0.01 dB of zero become exactly 0, which also
// avoids a printed "-0.0".
double ObjectVolumeDb(int32_t volume) {
    if (volume <= 0) return -90.0;
    const double db = -20.0 * std::log10(65536.0 / volume);
    return std::fabs(db) <= 0.01 ? 0.0 : db;
}

// The kind is the code returned by HitTestObjectHandles. Codes 33 and 34 are 1 and 2 with bit 32
// added, and code 34 has texts of its own that depend on the selection. An unknown kind gives an
// empty text.
std::string ObjectHandleText(ProjektInfo* pi, PlayListEntry* o, int kind) {
    if (!pi || !o) return {};
    const int32_t mode = GetMouseMode(pi);
    const bool stretching = (mode & 0x2000) != 0;
    // ple_EndZeit2 counts as the end only when it lies after the start; otherwise ple_EndZeit is
    // used.
    const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
    switch (kind) {
        case 2: return Printf(Str(650), Position(pi, o->ple_StartZeit).c_str());
        case 34:
            return Printf(Str((o->ple_Flags & PLE_SELECTED) ? 881 : 880), Position(pi, o->ple_StartZeit).c_str());
        case 4: return Printf(Str(651), Length(pi, ple_EffFadeIn(o)).c_str());
        case 5: return Printf(Str(653), Length(pi, ple_EffFadeOut(o)).c_str());
        case 3:
            // The factor shown is the reciprocal, so a stretch of 0.5 reads as 2. Stretch 0 would
            // divide by zero and 1 changes nothing; both fall through to the plain end text.
            if (stretching && o->ple_Stretch != 0.0f && o->ple_Stretch != 1.0f)
                return Printf(Str((o->ple_Flags2 & 0x20) ? 1116 : 1070), 1.0 / o->ple_Stretch, Position(pi, end).c_str(),
                              Length(pi, end - o->ple_StartZeit).c_str());
            return Printf(Str(652), Position(pi, end).c_str(), Length(pi, end - o->ple_StartZeit).c_str());
        case 8:
            if (stretching) {
                const double pitch = o->ple_Stretch > 0 ? 1.0 / o->ple_Stretch : 1.0;
                // A stretch of 0.5 gives pitch 2 and 12 halftones up; a stretch of 2 gives 12
                // down. The sign is passed as its own string, so the number goes in without one.
                const double halftones = 12.0 * std::log2(pitch);
                return Printf(Str(1069), pitch, halftones < 0 ? "-" : "+", std::fabs(halftones));
            }
            return Printf(Str(654), ObjectVolumeDb(ple_Volume(o)));
        case 6: return Printf(Str(750), ple_FadeInOffset(o) * 100.0);
        case 7: return Printf(Str(751), ple_FadeOutOffset(o) * 100.0);
        case 1:
        case 33: {
            const char* t = Str(862);
            // The loaded text may have one or two string places. With two, the name comes before
            // the position; with one, only the position is passed, as the name would otherwise
            // land in its place.
            const char* first = std::strstr(t, "%s");
            if (first && std::strstr(first + 2, "%s"))
                return Printf(t, o->ple_Name ? o->ple_Name : "", Position(pi, o->ple_StartZeit).c_str());
            return Printf(t, Position(pi, o->ple_StartZeit).c_str());
        }
        case 9: return Str((o->ple_Flags & PLE_LOCKED) ? 656 : 655);
        default: return {};
    }
}

int GetObjectHandleTooltip(CToolTip* tip, ProjektInfo* pi, PlayListEntry* o, int kind) {
    return SetTip(tip, ObjectHandleText(pi, o, kind));
}

// The slot decides how the value is read: 0 and 1 in decibels, 19 in percent, -1 as a sample
// level, and others as a controller value. Only the last group uses the name.
std::string CurvePointText(ProjektInfo* pi, double v, int32_t position, int32_t slot, const char* name) {
    const std::string at = Position(pi, position);
    switch (slot) {
        case 0: {
            // The value is shifted by 32768 before the logarithm: 32768 gives 0 dB, 0 about -6.02,
            // and the lowest value is fixed at -90.
            double db = v <= -32768.0 ? -90.0 : -20.0 * std::log10(65536.0 / (v + 32768.0));
            if (db == 0.0) db = 0.0;  // no "-0.0"
            return Printf(Str(657), db, at.c_str());
        }
        case 1: {
            const double a = std::fabs(v);
            // The decibels lost on one side: 16384 gives about 6.02, passed on as -6.02, and the
            // sign of the value picks the text. Full deflection is fixed at 90, where the divisor
            // would reach zero.
            const double h = std::fabs(a - 32768.0) < 1e-6 || a > 32768.0 ? 90.0 : 20.0 * std::log10(32768.0 / (32768.0 - a));
            if (h > -0.1 && h < 0.1) return Printf(Str(658), at.c_str());
            return Printf(Str(v > 0 ? 664 : 663), -h, at.c_str());
        }
        case 19: {
            const double p = v * 100.0 / 32768.0;
            if (std::fabs(p) < 0.1) return Printf(Str(659), at.c_str());
            if (p > 0) return Printf(Str(661), p + 1.0, at.c_str());
            return Printf(Str(662), -p, at.c_str());
        }
        case -1: {
            double db;
            SampleInfo* first = pi ? TrackAt(pi, 0) : nullptr;
            // With 16 bits the value is shifted, so 0 is 0 dB and -16384 about -6.02. Otherwise
            // its distance from zero counts, so 16384 is about -6.02 and 0 is fixed at -90. The
            // first track's format speaks for the whole project.
            if (first && first->si_Bits == 16) db = v <= -32768.0 ? -90.0 : -20.0 * std::log10(32768.0 / (v + 32768.0));
            else db = v == 0.0 ? -90.0 : -20.0 * std::log10(32768.0 / std::fabs(v));
            return Printf(Str(861), db, at.c_str());
        }
        default: {
            std::string text = name && *name ? name : "Ctrl.";
            // Maps -32768 to 32768 onto 0 to 127.5, so 0 shows as 63.75. The name already stands
            // in front, hence the empty first string.
            return text + Printf(Str(685), "", (v + 32768.0) * 127.5 / 65536.0, at.c_str());
        }
    }
}

// Returns 0 without a point. Slots 0, 1 and 19 have fixed texts, so a name is looked up only for
// other slots from 0 up, and only those below 20 are read from si_Curves.
int GetCurvePointTooltip(CToolTip* tip, ProjektInfo* pi, SampleInfo* track, RubberListEntry* point, int32_t slot) {
    if (!point) return 0;
    std::string name;
    if (slot >= 0 && slot != 0 && slot != 1 && slot != 19) {
        const TrackCurve* c = track && slot < 20 ? &track->si_Curves[slot] : nullptr;
        if (!c) name = "Ctrl.";
        else if (c->tc_Name[0]) name = Printf("%.30s/%d", c->tc_Name, static_cast<int>(c->tc_ControllerSettings[0]));
        else name = Printf("Ctrl.%d/%d", static_cast<int>(c->tc_Controller), static_cast<int>(c->tc_ControllerSettings[0]));
    }
    return SetTip(tip, CurvePointText(pi, point->rle_Value, point->rle_Position, slot, name.c_str()));
}

// Builds the text in layers: the kind of marker, then its name, then the wording of string 884,
// and last the position. The punch flags replace everything built before them except the position.
std::string MarkerText(ProjektInfo* pi, MarkerListEntry* m) {
    if (!m) return {};
    const char* name = m->mle_Name ? m->mle_Name : m->mle_NameBuffer;
    std::string text;
    const uint32_t f = m->mle_Flags;
    if (f & MLE_TEMPO) {
        // Tempo-map markers: bar position, time signature or tempo.
        const uint32_t st = m->mle_State;
        const std::string meter = Printf("%ld/%ld", static_cast<long>(m->mle_Value1), static_cast<long>(m->mle_Value2));
        std::string v;
        int id = 915;
        if (st & MLE_STATE_BAR_POSITION) {
            const int32_t beats = m->mle_Value1 > 0 ? m->mle_Value1 : 4;
            const double bar = std::floor(m->mle_Measure);
            // Bars and beats are shown from 1: measure 2.5 with four beats is bar 3, beat 3,
            // written "3:3". Without a usable beat count four is assumed.
            const int32_t beat = std::max<int32_t>(1, static_cast<int32_t>((m->mle_Measure - bar) * beats) + 1);
            v = Printf("%d:%d", static_cast<int>(bar) + 1, static_cast<int>(beat));
            id = 920;
        } else if ((st & MLE_STATE_METER) && m->mle_Tempo <= 0) {
            v = meter;
            id = 921;
        } else {
            v = Printf("%.3lf BPM", m->mle_Tempo);
            if (st & MLE_STATE_METER) v += " " + meter;
        }
        if (st & MLE_STATE_RAMP) v = ">" + v;
        // Set after the ramp sign, so a marker with both states begins with "!>".
        if (st & MLE_STATE_INVALID) v = "!" + v;
        if (name && *name) v += std::string(" - Name: ") + name;
        text = Printf(Str(id), v.c_str());
    } else if (f & 0x200) {
        text = Printf("CD Track Index %d", static_cast<int>(m->mle_CdData[0]));
    } else if (f & 0x400) {
        text = Printf("CD Sub Index %d Track %d", static_cast<int>(m->mle_CdData[1]) + 1, static_cast<int>(m->mle_CdData[0]));
    } else if (f & 0x800) {
        text = "CD Pause Index";
    } else if (f & 0x1000) {
        text = "CD End Index";
    }
    // Flag 0x100 skips the name and the wrapping. A name beginning with "Marker" is shown as it
    // is, or left out beside a CD text; "Intro" on a plain marker becomes "Marker: Intro".
    if (!(f & 0x100)) {
        if (!text.empty()) {
            if (name && *name && std::strncmp(name, "Marker", 6) != 0) text += std::string(" - Name: ") + name;
        } else if (name && std::strncmp(name, "Marker", 6) == 0) {
            text = name;
        } else {
            text = std::string("Marker: ") + (name ? name : "");
        }
        const std::string full = Printf(Str(884), text.c_str());
        if (!full.empty()) text = full;
    }
    if (f & 0x2000) text = "Punch In Marker";
    if (f & 0x4000) text = "Punch Out Marker";
    const size_t nl = text.find('\n');
    // The position joins the first line, before any line break the loaded text brings along.
    text.insert(nl == std::string::npos ? text.size() : nl, " - Position: " + Position(pi, m->mle_Start));
    return text;
}

int GetMarkerTooltip(CToolTip* tip, ProjektInfo* pi, MarkerListEntry* m) {
    // GetViewTooltipAt clears this style before each search, so it lasts only while a marker or
    // the cursor is shown.
    if (tip) tip->SetStyle(TTS_ABOVE, TTS_ABOVE);
    return SetTip(tip, MarkerText(pi, m));
}

std::string CursorText(ProjektInfo* pi, int rulerKind) {
    if (!pi) return {};
    // The left edge of the range serves as the cursor position.
    const std::string at = Position(pi, pi->pi_RangeInfo.ri_Left);
    const char* t = Str(rulerKind == 2 ? 886 : 882);
    if (!*t) return "Current Cursor Position:" + at;
    return Printf(t, at.c_str());
}

int GetCursorTooltip(CToolTip* tip, ProjektInfo* pi, int rulerKind) {
    if (tip) tip->SetStyle(TTS_ABOVE, TTS_ABOVE);
    return SetTip(tip, CursorText(pi, rulerKind));
}

// A null range means the project's own, and a text id of 0 means string 883. The format must take
// start, length and end in that order.
std::string RangeText(ProjektInfo* pi, const RangeInfo* r, int textId) {
    if (!pi) return {};
    if (!r) r = &pi->pi_RangeInfo;
    // A range without length is only a cursor.
    if (r->ri_Left == r->ri_Right) return "Current Cursor Position " + Position(pi, r->ri_Left);
    // The edges can be reversed: left 8000 and right 3000 read as start 3000, length 5000, end
    // 8000.
    const int32_t a = std::min(r->ri_Left, r->ri_Right), b = std::max(r->ri_Left, r->ri_Right);
    const std::string s = Position(pi, a), l = Length(pi, b - a), e = Position(pi, b);
    const char* t = Str(textId ? textId : 883);
    if (!*t) return "Range Start " + s + "; Range Length" + l + "; Range End" + e;
    return Printf(t, s.c_str(), l.c_str(), e.c_str());
}

int GetRangeTooltip(CToolTip* tip, ProjektInfo* pi, const RangeInfo* range, int textId) {
    return SetTip(tip, RangeText(pi, range, textId));
}

std::string HeadControlText(ProjektInfo* pi, int id, int32_t index) {
    SampleInfo* t = pi ? TrackAt(pi, index) : nullptr;
    // Tracks are counted from 0 inside and from 1 in the texts.
    const int n = static_cast<int>(index) + 1;
    const char* name = t ? t->si_TrackName : "";
    switch (id) {
        case 635: return Printf(Str(635), n, name ? name : "");
        case 636:
        case 637:
        case 638:
        case 645:
        case 63370: return Printf(Str(id), n);
        case 640: return Printf(Str(640), n, TrackOutputName(t).c_str());
        case 641:
            if (t && IsMidiTrack(t)) {
                // A MIDI track names its MIDI input only if that device number exists at present;
                // otherwise it falls through to the audio input text.
                const int32_t in = t->si_MidiSettings[kMidiInSetting];
                if (in >= 0 && in < static_cast<int32_t>(plat::midi::InDeviceCount()))
                    return Printf(Str(646), n, plat::midi::InDeviceName(static_cast<uint32_t>(in)).c_str());
            }
            return Printf(Str(641), n, TrackInputName(t).c_str());
        case 644: return Printf(Str(644), n, FaderAssignment(t));
        case 32772:
        case 32774:
        case 32794:
        case 32796:
        case 33834:
        case 33835:
        case 33895:
        case 33896: return CommandText(static_cast<uint32_t>(id));
        default: break;
    }
    // The snapshot buttons and time fields carry their texts here rather than in the string
    // resources. Ids that match none of the cases load their string as it stands, without filling
    // in placeholders.
    if (id >= 33619 && id <= 33622)
        return AppendShortcutToFirstLine(
            "Store mute/solo states, screen position and zoom level\n\nClick recalls, Ctrl+click stores", static_cast<uint32_t>(id));
    if (id >= 33623 && id <= 33626)
        return AppendShortcutToFirstLine("Store zoom level\n\nClick recalls, Ctrl+click stores", static_cast<uint32_t>(id));
    if (id >= 33800 && id <= 33804)
        return "Time Edit Window\n\nDouble click to edit the value, right click opens option menu";
    return Str(id);
}

int GetHeadControlTooltip(CToolTip* tip, ProjektInfo* pi, int id, int32_t track) {
    return SetTip(tip, HeadControlText(pi, id, track));
}

// Finds what lies under the pointer, with curve points before objects, and the ruler only after
// all visible displays. Returns 1 if there is a text and 0 if not. A null tip makes it a pure hit
// test with the same answer. Nothing is found during playback.
int GetViewTooltipAt(ProjektInfo* pi, int32_t x, int32_t y, CToolTip* tip) {
    if (!pi || Playing()) return 0;
    // The same tip serves everything, so the style left by an earlier marker or cursor text is
    // taken off first.
    if (tip) tip->SetStyle(0, TTS_ABOVE);
    const bool objects = IsVirtualProject(pi) && !IsWaveView(pi);
    for (int32_t s = 0; s < Sections(pi); ++s) {
        for (int32_t i = pi->pi_VisibleStartChannels[s]; i < pi->pi_VisibleEndChannels[s]; ++i) {
            SampleInfo* track = TrackAt(pi, i);
            if (!track) continue;
            TrackDisplay* td = &track->si_Displays[s];
            if (!InDisplay(td, x, y)) continue;
            int32_t slot = 0;
            if (RubberListEntry* p = FindPointAt(pi, track, td, x, y, &slot)) {
                if (tip) GetCurvePointTooltip(tip, pi, track, p, slot);
                return 1;
            }
            if (!objects) continue;
            const int32_t position = PixelToSample(td, x);
            // Two passes let handles win over bodies. The first skips hits whose low five bits are
            // 1, so a fade handle of a later object is found even where an earlier object's body
            // covers the same pixel; the second accepts the bodies.
            for (int pass = 0; pass < 2; ++pass)
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
                    if (o->ple_Kind != PLE_OBJECT || !GetObjectExtInfo(o, 1)) continue;
                    const int c = HitTestObjectHandles(pi, track, td, s, o, x, y, position);
                    if (c == 0) continue;
                    if ((c & 0x1F) == 1) {
                        if (pass == 0) continue;
                        // A body inside the range zone yields no text and ends the whole search.
                        if (IsRangeZoneAt(pi, td, y)) return 0;
                    }
                    if (tip) GetObjectHandleTooltip(tip, pi, o, c);
                    return 1;
                }
        }
    }
    // The ruler.
    MarkerListEntry* marker = nullptr;
    int32_t section = 0, onCursor = 0;
    TrackDisplay* d = MarkerFromPoint(pi, x, y, 0, 1, &marker, &section, &onCursor, nullptr);
    if (d && marker) {
        if (tip) GetMarkerTooltip(tip, pi, marker);
        return 1;
    }
    int32_t at = 0;
    TrackDisplay* bar = nullptr;
    // Needed before the cursor test as well, because the value 2 selects the other cursor text. A
    // value of 0 means the point is off the marker bar.
    const int32_t half = MarkerBarFromPoint(pi, x, y, &at, &bar);
    if (d && onCursor) {
        if (tip) GetCursorTooltip(tip, pi, half);
        return 1;
    }
    if (!half) return 0;
    // Code 8 describes the first stored range and code 4 the current one; elsewhere on the bar the
    // general text 887 appears.
    switch (RangeHitFromPixel(pi, bar, x)) {
        case 8:
            if (tip) GetRangeTooltip(tip, pi, &pi->pi_StoredRanges[0], 885);
            return 1;
        case 4:
            if (tip) GetRangeTooltip(tip, pi, nullptr, 883);
            return 1;
        default:
            if (tip) SetTip(tip, Str(887));
            return 1;
    }
}

// Connects the tips to this code. Both functions look the view up from its window handle at each
// call, so no view pointer is kept, and a window without a view answers false.
void InstallHoverTextHooks() {
    ToolTipOwnerHooks& h = GetToolTipOwnerHooks();
    h.viewHitTest = [](pw::HWND owner, int32_t x, int32_t y, CToolTip* tip) {
        auto* view = pw::FindWindowHook<CQor4View>(owner);
        return view && GetViewTooltipAt(view->Project(), x, y, tip) != 0;
    };
    h.viewToolText = [](pw::HWND owner, CToolTip* tip, int32_t id, int32_t index) {
        auto* view = pw::FindWindowHook<CQor4View>(owner);
        // During playback registered controls give no text either, matching GetViewTooltipAt.
        if (!view || !view->Project() || Playing()) return false;
        return GetHeadControlTooltip(tip, view->Project(), id, index) != 0;
    };
}
