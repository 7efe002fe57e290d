// One-track views (see OneTrackView.h): switching a wave project between its wave
// window and a view, and the object work that destructive tools need on a view
// (one object over a range, silence inserted into the view).
#include <algorithm>
#include <cstring>
#include <vector>

#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/OneTrackViewIo.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/WaveMarkers.h"

// Set to 1 by PrepareRangeObject just around its call of MixdownViewToFile and put back to 0
// before the result is looked at, so a failed mix cannot leave it set. It has external linkage, so
// code in other units can read it while the mix runs.
int32_t ViewMixdownActive = 0;

namespace {

// Callers test the result: a null project gives null, and a project without tracks has no first
// one to return.
SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

bool IsView(ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && (pi->pi_Flags & PF_ONEWAVEVIEW); }

// The window state a switch carries from the wave window to the view and back.
struct SwitchState {
    RangeInfo range;
    int32_t visibleStart = 0, visibleEnd = 0;
    // Stays false when the project had no track. ApplyState then leaves the visible range of the
    // target alone instead of writing the zeros above into it.
    bool hasVisible = false;
    int32_t viewWords[2] = {0, 0};
    uint32_t stateBits = 0;
    uint32_t showCmd = 0;
};

// Copies by value, because both switches close the project they read from before the state is
// applied to the other one. The counterpart is ApplyState; a field added to SwitchState has to be
// handled in both.
SwitchState RememberState(ProjektInfo* pi) {
    SwitchState s;
    s.range = pi->pi_RangeInfo;
    if (SampleInfo* t = FirstTrack(pi)) {
        // The clamp keeps the index within the three displays 0 to 2, whatever pi_CurrentDisplay
        // holds.
        const TrackDisplay& d = t->si_Displays[std::clamp(pi->pi_CurrentDisplay, 0, 2)];
        s.visibleStart = d.td_VisibleStart;
        s.visibleEnd = d.td_VisibleEnd;
        s.hasVisible = true;
    }
    s.viewWords[0] = pi->pi_ViewWords[0];
    s.viewWords[1] = pi->pi_ViewWords[1];
    s.stateBits = pi->pi_State & 0x1800u;
    s.showCmd = pi->pi_WindowPlacement.showCmd;
    return s;
}

// The display is chosen by the target's own pi_CurrentDisplay, so values read from display 0 of
// the wave may land in display 2 of the view.
void ApplyState(ProjektInfo* pi, const SwitchState& s) {
    if (SampleInfo* t = FirstTrack(pi); t && s.hasVisible) {
        TrackDisplay& d = t->si_Displays[std::clamp(pi->pi_CurrentDisplay, 0, 2)];
        d.td_VisibleStart = s.visibleStart;
        d.td_VisibleEnd = s.visibleEnd;
    }
    pi->pi_ViewWords[0] = s.viewWords[0];
    pi->pi_ViewWords[1] = s.viewWords[1];
    // Both bits are cleared before the remembered ones are put in, so a bit that was off in the
    // source also goes off here. With pi_State 0x1801 and stateBits 0x0800 the result is 0x0801.
    pi->pi_State = (pi->pi_State & ~0x1800u) | s.stateBits;
    pi->pi_RangeInfo = s.range;
    pi->pi_WindowPlacement.showCmd = s.showCmd;
}

// Does nothing for a null project, a change count of zero or a missing save hook. The outcome of
// the save is not passed on, so callers go on either way.
void SaveWhenChanged(ProjektInfo* w) {
    if (w && w->pi_ChangeCount && GetProjektHooks().saveProject) GetProjektHooks().saveProject(w);
}

// Window updates locked and the two system option bits set for the life of a switch.
struct SwitchGuard {
    // The destructor undoes the two steps in reverse order. Since it runs on each way out of the
    // switch, the early returns after the guard is made need no cleanup of their own. Each hook is
    // optional.
    SwitchGuard() {
        OneTrackViewHooks& h = GetOneTrackViewHooks();
        if (h.lockWindowUpdates) h.lockWindowUpdates(1);
        if (h.setSystemOptionBits) h.setSystemOptionBits(0x220000u, 1);
    }
    ~SwitchGuard() {
        OneTrackViewHooks& h = GetOneTrackViewHooks();
        if (h.setSystemOptionBits) h.setSystemOptionBits(0x220000u, 0);
        if (h.lockWindowUpdates) h.lockWindowUpdates(0);
    }
};

void Post(uint32_t message) {
    if (GetOneTrackViewHooks().postMessage) GetOneTrackViewHooks().postMessage(message);
}

// The wave project of a file, open already or opened now (hidden).
ProjektInfo* ReopenWave(const std::string& name, const std::string& folder, const std::string& file) {
    // Takes a project that is open already before anything is opened, so the file does not get a
    // second project. When the openWaveFile hook is set its answer is final, null included; the
    // second lookup and the direct open are used only without it.
    if (ProjektInfo* p = FindProjekt(name.c_str(), 1, 0, folder.c_str())) return p;
    if (GetOneTrackViewHooks().openWaveFile) return GetOneTrackViewHooks().openWaveFile(file.c_str());
    if (ProjektInfo* p = FindProjekt(name.c_str(), 1, 4, folder.c_str())) return p;
    return OpenAudioFileAsProjekt(file);
}


// Closes the wave window, gets the wave project back without a window and shows a view on it, an
// existing one if there is one. Returns 0 for anything but a wave project, for MIDI, for a pi_Mode
// above 1 and when a view exists that has no window. The output pointer is written and the message
// posted only on success.
int ToView(ProjektInfo* p, ProjektInfo** shownOut, uint32_t message) {
    if (p->pi_Kind != 1) return 0;
    if (p->pi_SampleFlags & SF_MIDI) {
        ShowMessage(LoadResString(19143, "Not available in MIDI projects !"), 0);
        return 0;
    }
    if (p->pi_Mode > 1) return 0;
    if (ProjektInfo* shown = FindShowingVirtualProjekt(p); shown && !shown->pi_Window) return 0;
    SwitchGuard guard;
    const SwitchState state = RememberState(p);
    p->pi_Flags &= ~0x10000000u;
    SaveWhenChanged(p);
    // Copied before the close, because the record of p may be gone afterwards and ReopenWave needs
    // all three to find or open the file again.
    const std::string name = p->pi_Name, folder = p->pi_Folder, file = GetProjektFileName(p);
    CloseProjekt(p, 1);
    // CloseProjekt may leave the record in place, so p is used on only when it is still valid.
    // From here on w stands for the wave, and p must not be read.
    ProjektInfo* w = IsProjektValid(p) ? p : ReopenWave(name, folder, file);
    if (!w) return 0;
    w->pi_State |= PS_NOWINDOW;
    // These flag changes mark a wave that is shown through a view. ToWave reverses exactly these
    // bits, as does the failure path below, so the three places must stay in step.
    w->pi_Flags = (w->pi_Flags | 0x4000010u) & ~0x10000000u;
    ProjektInfo* v = FindShowingVirtualProjekt(w);
    if (!v) v = CreateVirtualProjektFromWave(w, nullptr, 1);
    if (!v) {
        // No view: the wave stays as an ordinary wave project.
        w->pi_Flags = (w->pi_Flags & ~0x4000010u) | 0x10000000u;
        return 0;
    }
    // The remembered state goes only to a view that has a window. A view without one still counts
    // as success and is handed to the caller.
    if (v->pi_Window) {
        if (GI) GI->gi_CurrentProject = v;
        ApplyState(v, state);
        ActivateProjekt(v, 3);
    }
    if (shownOut) *shownOut = v;
    Post(message);
    return 1;
}

// Saves a changed view if needed, hands its information to the wave, closes the view and shows the
// wave window with the view's state. The checks that can refuse come before the guard is made, so
// a refusal leaves window updates untouched.
int ToWave(ProjektInfo* v, ProjektInfo** shownOut, uint32_t message) {
    if (!IsView(v)) return 0;
    ProjektInfo* w = GetShownWaveProjekt(v);
    if (!w) return 0;
    if (RefusedViewReturn(w)) return 0;
    // A zero change count is not enough to skip the question: flag 0x8000000 on the view asks for
    // it too. When the user declines, the message is still posted although the switch returns 0.
    if (v->pi_ChangeCount != 0 || (v->pi_Flags & 0x8000000u)) {
        if (!AskSaveChangedView(v, 1)) {
            Post(message);
            return 0;
        }
        w = GetShownWaveProjekt(v);  // the save wrote a new file and shows it
        if (!w) return 0;
    }
    SwitchGuard guard;
    // The wave must get the broadcast data and info strings while the view still exists, since the
    // view is their source and is closed below.
    if (v->pi_BwfInfo) CopyBwfInfo(v, w);
    CopyInfoStrings(v, w);
    const SwitchState state = RememberState(v);
    const std::string name = w->pi_Name, folder = w->pi_Folder, file = GetProjektFileName(w);
    // The markers the view hands to the wave reach a plain WAV file when it closes.
    SampleInfo* wt = FirstTrack(w);
    if (wt && w->pi_Mode == 1 && (wt->si_Flags & SF_FILE) && !(wt->si_Flags & SF_READER)) w->pi_State |= PS_WRITECHUNKS;
    CloseProjekt(v, 0);
    if (IsVirtualProjekt(v)) return 0;  // the view stayed open
    // The wave may have been closed together with its view, so it is reopened by the name, folder
    // and file copied above if its record is no longer valid.
    ProjektInfo* p = IsProjektValid(w) ? w : ReopenWave(name, folder, file);
    if (!p) return 0;
    p->pi_State &= ~PS_NOWINDOW;
    p->pi_Hidden = 0;
    // A remembered show command of 0 becomes 1, so the window is not asked for with a zero
    // command. The window is shown before ApplyState, which leaves the remembered values as the
    // last ones written.
    ShowProjektWindow(p, state.showCmd ? static_cast<int>(state.showCmd) : 1);
    ApplyState(p, state);
    p->pi_Flags = (p->pi_Flags & ~0x4000010u) | 0x10000000u;
    SaveWhenChanged(p);
    if (shownOut) *shownOut = p;
    Post(message);
    return 1;
}

// --- object helpers -------------------------------------------------------------

void OpenSpan(ProjektInfo* v, SampleInfo* track, int32_t x, int32_t n) {
    // With the hook set, it does the whole job, the length and change count included. The code
    // below is used only without it.
    if (GetOneTrackViewHooks().openSpan) {
        GetOneTrackViewHooks().openSpan(v, track, x, n);
        return;
    }
    {
        ListAccess la(1);
        if (la.Failed()) return;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
            // Objects that start at or after x move by n; one that starts before x stays, even if
            // it reaches past x. With x = 1000 and n = 500, an object at 1000..2000 goes to
            // 1500..2500, while one at 200..1200 keeps its place. InsertSilenceInView therefore
            // splits at x first unless objects are to be kept.
            if (o->ple_Kind != PLE_OBJECT || o->ple_StartZeit < x) continue;
            o->ple_StartZeit += n;
            o->ple_EndZeit += n;
            o->ple_EdgeStart += n;
            o->ple_EdgeEnd += n;
        }
    }
    // Reached only after the list was accessible. If access fails, the early return leaves
    // objects, length and change count as they were.
    v->pi_Length += n;
    v->pi_ChangeCount++;
}

// Writes silence (0x80 for 8-bit, else 0, in the file representation) into the
// frames [first, first + count) of every track.
int FillSilence(ProjektInfo* w, int64_t first, int64_t count) {
    if (w->pi_Length <= 0) return 0;
    for (SampleInfo* t = FirstTrack(w); t; t = NextOf(t)) {
        // The bytes per frame come from the track's data size divided by the project length, so
        // both must already be at their new values; Lengthen sees to that. The test for a positive
        // length above guards this division.
        const int64_t frameBytes = SampleDataBytes(t) / w->pi_Length;
        if (frameBytes <= 0) return 0;
        // The silence is written in blocks of at most 262144 bytes. For 300000 frames of 4 bytes,
        // 1200000 bytes in all, that is four full blocks and a last one of 151424 bytes. Eight-bit
        // samples are unsigned, so their silence is the middle value 0x80.
        std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(count * frameBytes, 1 << 18)),
                                   t->si_Bits <= 8 ? 0x80 : 0);
        const int64_t end = (first + count) * frameBytes;
        for (int64_t at = first * frameBytes; at < end;) {
            const int64_t bytes = std::min<int64_t>(static_cast<int64_t>(block.size()), end - at);
            if (!WriteSampleBytes(t, at, block.data(), bytes)) return 0;
            at += bytes;
        }
    }
    return 1;
}

int64_t FreeBytes(const std::string& folder) {
    if (GetOneTrackViewHooks().freeDiskBytes) return GetOneTrackViewHooks().freeDiskBytes(folder.c_str());
    return plat::os::DiskFreeBytes(plat::os::ToLocalPath(folder));
}

// A negative count of free bytes means the amount is unknown and is treated as enough, so a folder
// that cannot be measured does not block the work.
bool Holds(const std::string& path, int64_t bytes) {
    std::string folder;
    GetFolderPart(path, &folder);
    const int64_t free = FreeBytes(folder);
    return free < 0 || free >= bytes;
}

// A new wave project of `frames` frames in the format of the wave's first track,
// under `path` (or the view's folder, or a name the user chooses when the disk is
// too small); none when refused or failed.
ProjektInfo* NewSilenceWave(ProjektInfo* v, ProjektInfo* w, std::string path, int32_t frames) {
    SampleInfo* t = FirstTrack(w);
    if (!t) return nullptr;
    // Computed in 64 bits, since the product can pass the 32-bit range. A second of 44100 frames
    // in stereo at 2 bytes per sample on one track needs 44100 * 2 * 2 * 1 = 176400 bytes. The
    // lower bound of 1 keeps a zero field from making the need zero.
    const int64_t need = static_cast<int64_t>(frames) * std::max(1, t->si_Channels) *
                         std::max(1, BytesPerFileSample(t->si_Bits)) * std::max(1, w->pi_Mode);
    if (!Holds(path, need)) {
        std::string name, other;
        GetNamePart(path, &name);
        JoinPath(v->pi_Folder, name, &other);
        if (Holds(other, need)) {
            path = other;
        } else {
            // Last resort after the given path and the view's own folder. Without a hook to ask
            // the user, or when the user cancels, no wave is made.
            int (*ask)(const char*, const char*, int, std::string*) = GetAudioFileHooks().askFileName;
            if (!ask || !ask(LoadResString(21271, "Choose name for Wave Project..."),
                             LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 1, &path))
                return nullptr;
        }
    }
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    // Starts zeroed, so fields not set below stay zero. The mask applied to the flags drops bits
    // 23, 25, 27, 29 and 31; RenameProjekt picks its MPEG, Ogg, AIFF and MP3 filters by four of
    // these values. The name and folder pointers refer to local strings, which live until
    // CreateProjekt has returned.
    ProjektRequest r{};
    r.pr_Sample.sr_Length = frames;
    r.pr_Sample.sr_Bits = t->si_Bits;
    // The format of the wave; a new plain file, whatever kind of file the wave came from.
    r.pr_Sample.sr_Flags = (t->si_Flags & 0x557FFFFFu & ~(SF_EXISTS | SF_KEEPTIME)) | SF_FILE | SF_RIFF;
    r.pr_Sample.sr_Tracks = std::max(1, w->pi_Mode);
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", path.c_str());
    r.pr_SampleRate = w->pi_SampleRate;
    r.pr_Tempo = w->pi_Tempo;
    r.pr_Resolution = w->pi_Resolution;
    r.pr_VisibleTracks = r.pr_Sample.sr_Tracks;
    r.pr_Options = 0x20;
    ProjektInfo* s = CreateProjekt(&r);
    if (s) s->pi_State |= PS_NOWINDOW;
    return s;
}

// Lengthens every track of a wave project by `frames`.
int Lengthen(ProjektInfo* s, int32_t frames) {
    // Added in 64 bits and refused above INT32_MAX, because pi_Length is a 32-bit value.
    const int64_t length = static_cast<int64_t>(s->pi_Length) + frames;
    if (length > INT32_MAX) return 0;
    for (SampleInfo* t = FirstTrack(s); t; t = NextOf(t))
        if (!SetSampleSize(t, length * std::max(1, t->si_Channels), 1, 0)) {
            // One track failed, so all tracks go back to the old size, those not yet changed
            // included. pi_Length still holds the old length here, because it is updated only
            // after the last track succeeded.
            for (SampleInfo* u = FirstTrack(s); u; u = NextOf(u))
                SetSampleSize(u, static_cast<int64_t>(s->pi_Length) * std::max(1, u->si_Channels), 1, 0);
            return 0;
        }
    s->pi_Length = static_cast<int32_t>(length);
    return 1;
}

// The wave is not passed to InsertWaveObject as an argument; it is made the current project
// instead, which is why gi_CurrentProject is set first and is not put back here.
PlayListEntry* PlaceCurrentWave(ProjektInfo* v, ProjektInfo* wave, int32_t position) {
    if (GI) GI->gi_CurrentProject = wave;
    int32_t out = -1;
    return InsertWaveObject(v, position, 0, kSchemeObjectColour, kSchemeObjectFillColour, 0, nullptr, 1, &out, 1, 0);
}

// The range is half open. For 100..200 an object at 0..100 or 200..300 does not overlap, while one
// at 199..300 does.
bool Overlaps(const PlayListEntry* o, int32_t from, int32_t to) {
    return o->ple_Kind == PLE_OBJECT && o->ple_StartZeit < to && o->ple_EndZeit > from;
}

// The effect file the range of a view is mixed into: number 0, or with `free` the
// first number whose project is not open. An open one that nothing uses is closed
// to be written anew.
std::string RangeFileName(ProjektInfo* w, bool free) {
    // Tries the numbers 0 to 9 in turn. Without `free`, a file whose project is locked, used by a
    // virtual project, shown in a window or still valid after the close is passed over for the
    // next number. When all ten are taken the result is empty, and PrepareRangeObject gives up
    // before it mixes anything.
    for (int n = 0; n < 10; ++n) {
        const std::string path = GetEffectFileName(w, n);
        ProjektInfo* open = FindProjekt(nullptr, 1, 0, path.c_str());
        if (!open) return path;
        if (free) continue;
        if (!AnySampleLocked(open) && !FindVirtualProjektUsingWave(open) && !open->pi_Window) {
            CloseProjekt(open, 0);
            if (!IsProjektValid(open)) return path;
        }
    }
    return std::string();
}

}  // namespace

bool WaveViewCanReturn(ProjektInfo* w) {
    if (!w) return false;
    // A 24-bit wave is read through the PCM reader and written back in place as
    // the other destructive commands write it; the decoded kinds are not.
    SampleInfo* t = FirstTrack(w);
    const uint32_t flags = t ? t->si_Flags : 0;
    // Tested before the reader flags, because a 24-bit wave may carry those too and would
    // otherwise be refused.
    const bool pcm24 = (flags & SF_PCM24READER) && !(flags & (SF_MPEG | SF_OGG | SF_AIFF | SF_MP3));
    if (pcm24) return true;
    return !(w->pi_Flags & PF_READER) && !(flags & (SF_READER | SF_MPEG | SF_OGG | SF_AIFF | SF_MP3));
}

// True means refused, and the user has been told already, so callers just return. A null wave is
// refused as well.
bool RefusedViewReturn(ProjektInfo* w) {
    if (WaveViewCanReturn(w)) return false;
    ShowMessage(LoadResString(1105, "Compressed audio files, 24 Bit Waves and AIFF files can't be edited destructive !"), 0);
    return true;
}

int ToggleWaveVirtualView(ProjektInfo* pi, int toView, ProjektInfo** shownOut, uint32_t message) {
    if (!pi) return 0;
    return toView ? ToView(pi, shownOut, message) : ToWave(pi, shownOut, message);
}

// Finds or makes one object that covers the range and reports the matching part of its source. The
// flags force a mix into a new wave: 0x1 if the source is read-only, 0x4 if it has 8 bits or
// fewer, 0x2 if the object does not use the whole source, 0x20 if the view was changed. 0x10 keeps
// a single object unsplit, and 0x8 mixes in range mode and marks the object.
int PrepareRangeObject(ProjektInfo* v, uint32_t flags, std::string* sourceName, int32_t* sourceStart,
                       int32_t* sourceEnd, PlayListEntry** object, int32_t from, int32_t to) {
    ProjektInfo* w = GetShownWaveProjekt(v);
    SampleInfo* track = FirstTrack(v);
    if (!w || !track) return 0;
    if (from < 0 || to < 0) {
        from = v->pi_RangeInfo.ri_Left;
        to = v->pi_RangeInfo.ri_Right;
    }
    if (from > to) std::swap(from, to);
    // An empty range stands for the whole view: 500..500 in a view of 48000 frames becomes
    // 0..48000.
    if (from == to) {
        from = 0;
        to = v->pi_Length;
    }
    int count = 0;
    PlayListEntry* cand = nullptr;
    // Leaves the last overlapping object in cand. With more than one overlap a mix follows anyway,
    // and cand then only supplies the bit depth and channel count for it.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (Overlaps(o, from, to)) {
            ++count;
            cand = o;
        }
    if (!cand || !cand->ple_Source || !IsProjektValid(cand->ple_Source)) return 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
        if (Overlaps(o, from, to)) o->ple_Flags &= ~1u;
    ProjektInfo* src = cand->ple_Source;
    SampleInfo* srcTrack = cand->ple_Sample;
    const bool newWave = count > 1 || ((flags & 0x1) && IsProjektReadOnly(src)) ||
                         ((flags & 0x4) && srcTrack && srcTrack->si_Bits <= 8) ||
                         ((flags & 0x2) && (cand->ple_SourceStart != 0 || cand->ple_SourceEnd != src->pi_Length)) ||
                         ((flags & 0x20) && v->pi_ChangeCount != 0);
    if (newWave) {
        const std::string path = RangeFileName(w, (flags & 0x2) != 0);
        if (path.empty()) return 0;
        uint32_t options = MIX_RANGE | ((flags & 0x8) ? MIX_RANGEMODE : 0);
        if (srcTrack && srcTrack->si_Bits > 16) options |= MIX_24BIT;
        if (!srcTrack || srcTrack->si_Channels != 1) options |= MIX_STEREO;
        // The mix takes its range from the view itself, so the user's range is saved, replaced and
        // restored. The restore comes before the test for failure, so both ways out leave it
        // intact.
        const RangeInfo saved = v->pi_RangeInfo;
        v->pi_RangeInfo.ri_Left = from;
        v->pi_RangeInfo.ri_Right = to;
        v->pi_RangeInfo.ri_StartChannel = v->pi_RangeInfo.ri_EndChannel = -1;
        ViewMixdownActive = 1;
        ProjektInfo* n = MixdownViewToFile(v, path.c_str(), options);
        ViewMixdownActive = 0;
        v->pi_RangeInfo = saved;
        if (!n) return 0;
        n->pi_State |= PS_NOWINDOW;
        n->pi_RangeInfo.ri_Left = 0;
        n->pi_RangeInfo.ri_Right = n->pi_Length;
        // Placed before the old objects are touched. If it fails, the new wave is deleted and the
        // view still has its objects.
        PlayListEntry* mixed = PlaceCurrentWave(v, n, from);
        if (!mixed) {
            CloseAndDeleteProjekt(n);
            return 0;
        }
        // The mix replaces what lay in the range.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o != mixed && Overlaps(o, from, to)) {
                // Objects that cross an end of the range are cut there first, because the loop
                // below deletes whole objects and an uncut one would take audio outside the range
                // with it.
                SplitObjectAt(track, o, from);
                SplitObjectAt(track, o, to);
            }
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o;) {
            PlayListEntry* next = NextOf(o);
            if (o != mixed && Overlaps(o, from, to)) DeleteTrackObject(track, o);
            o = next;
        }
        cand = mixed;
    } else if (!(flags & 0x10)) {
        // A non-null result is the part to the right of the cut, the one inside the range; null
        // leaves cand as it was. After the cut at `to`, cand goes on as the left part.
        if (PlayListEntry* right = SplitObjectAt(track, cand, from)) cand = right;
        SplitObjectAt(track, cand, to);
    }
    cand->ple_Flags |= 1u;
    if (flags & 0x8) cand->ple_Flags3 |= 0x800000u;
    src = cand->ple_Source;
    // The offset from view positions to source positions. An object at 1000 whose source starts at
    // 5000 gives 4000, so the range 1200..1500 maps to 5200..5500 in the source. Only the range
    // stored in the source is limited to its length; the values handed to the caller are not.
    const int32_t o = cand->ple_SourceStart - cand->ple_StartZeit;
    src->pi_RangeInfo.ri_Left = std::max(0, from + o);
    src->pi_RangeInfo.ri_Right = std::min(src->pi_Length, to + o);
    if (sourceName) *sourceName = GetProjektFileName(src);
    if (sourceStart) *sourceStart = from + o;
    if (sourceEnd) *sourceEnd = to + o;
    if (object) *object = cand;
    return 1;
}

// Appends n frames of silence to the wave of effect file 0 if that is open, or makes a new wave
// for it, then opens a gap at x and places the new frames there. Each insertion can thus share one
// file.
int InsertSilenceInView(ProjektInfo* v, int32_t x, int32_t n, int keepObjects, int copyOption) {
    (void)copyOption;  // the plain fill has no copy variants
    ProjektInfo* w = GetShownWaveProjekt(v);
    SampleInfo* track = FirstTrack(v);
    if (!w || !track || n <= 0 || x < 0) return 0;
    const std::string path = GetEffectFileName(w, 0);
    ProjektInfo* s = FindProjekt(nullptr, 1, 0, path.c_str());
    int32_t added = n;
    if (s) {
        if (!Lengthen(s, n)) return 0;
    } else {
        s = NewSilenceWave(v, w, path, n);
        if (!s) return 0;
        added = s->pi_Length;
    }
    // With an open wave of 10000 frames and n = 500, Lengthen gives 10500 and the fill covers
    // 10000 to 10500. For a wave made here, `added` equals its whole length; that is how the
    // failure branch knows to delete it.
    if (!FillSilence(s, s->pi_Length - added, added)) {
        if (added == s->pi_Length) CloseAndDeleteProjekt(s);
        return 0;
    }
    if (!keepObjects)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit < x && o->ple_EndZeit > x) {
                SplitObjectAt(track, o, x);
                break;
            }
    // Must come after the split and before the placing. The silence object starts at x, so opening
    // the gap later would push it along with the others.
    OpenSpan(v, track, x, n);
    // Marks the frames just filled as the wave's range before it is placed, as PlaceCurrentWave is
    // given only a position and no part of the source.
    s->pi_RangeInfo.ri_Left = s->pi_Length - n;
    s->pi_RangeInfo.ri_Right = s->pi_Length;
    return PlaceCurrentWave(v, s, x) ? 1 : 0;
}
