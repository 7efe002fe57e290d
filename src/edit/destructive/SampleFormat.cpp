// Sample format conversion of tracks and wave projects.
#include "edit/destructive/SampleFormat.h"

#include <algorithm>
#include <cmath>

#include "edit/destructive/ChannelConvert.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"

namespace {

// Truncates the value to an integer and shifts it by the difference of the resolutions. From 16 to
// 8 bits 1000 becomes 3 and -1000 becomes -4, as the right shift rounds downwards; from 8 to 16
// bits 100 becomes 25600.
int32_t ConvertedValue(float v, const ConversionRecord* r) {
    const int32_t x = static_cast<int32_t>(v);
    const int32_t d = r->targetBits - r->sourceBits;
    return d >= 0 ? x * (1 << d) : (x >> -d);
}

// 16 bits give the limits -32768..32767; 32 bits count as 24 and give -8388608..8388607. The
// sample values themselves are not touched.
void SetRange(SampleInfo* t, int32_t bits) {
    const int32_t k = bits == 32 ? 23 : bits - 1;
    t->si_Bits = bits;
    t->si_MinValue = -(1 << k);
    t->si_MaxValue = (1 << k) - 1;
}

// Returns the bare name, not the path: unchanged when it is free in the folder, else with the
// first free number from 1 to 999 between stem and extension. When these are all taken the plain
// name comes back, so a free name is not guaranteed.
std::string UniqueInFolder(const std::string& folder, const std::string& name) {
    std::string full;
    JoinPath(folder, name, &full);
    if (!plat::os::PathExists(plat::os::ToLocalPath(full))) return name;
    const std::string ext = GetExtension(name);
    const std::string stem = name.substr(0, name.size() - ext.size());
    for (int i = 1; i < 1000; ++i) {
        const std::string c = stem + std::to_string(i) + ext;
        JoinPath(folder, c, &full);
        if (!plat::os::PathExists(plat::os::ToLocalPath(full))) return c;
    }
    return name;
}

// After a conversion from `from` to `to` bits the value scales follow the new value
// range (32 bits count as 24): the marked range's and every stored range's vertical
// values, and the top and bottom values of each track's display mappings in use.
void AdjustValueScales(ProjektInfo* pi, int32_t from, int32_t to) {
    if (from == 32) from = 24;
    if (to == 32) to = 24;
    // From 16 to 32 bits this is 24 - 16 = 8, so the scales grow by 256; between 24 and 32 bits it
    // is 0 and nothing changes.
    const int32_t d = std::abs(to - from);
    if (d == 0) return;
    const bool up = to > from;
    auto shift = [&](int32_t& v) { v = up ? static_cast<int32_t>(static_cast<uint32_t>(v) << d) : v >> d; };
    auto shiftRange = [&](RangeInfo& r) {
        shift(r.ri_Top);
        shift(r.ri_Bottom);
    };
    shiftRange(pi->pi_RangeInfo);
    for (RangeInfo& r : pi->pi_StoredRanges) shiftRange(r);
    const float factor = static_cast<float>(1u << d);
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t k = 0; k < sections; ++k) {
            TrackDisplay& td = t->si_Displays[k];
            td.td_TopValue = up ? td.td_TopValue * factor : td.td_TopValue / factor;
            td.td_BottomValue = up ? td.td_BottomValue * factor : td.td_BottomValue / factor;
        }
}

}  // namespace

int32_t ElementWidthOfBits(int32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

// The count is first cut to what remains in both tracks behind their start positions. With nothing
// left, or with 4-byte values on both sides, it returns without touching data or peaks. An abort
// through KeepRunning leaves the values written so far in the target.
void ConvertTrack(SampleInfo* s, SampleInfo* t, int64_t a, int64_t b, int64_t n, const ConversionRecord* r,
                  int32_t track, int32_t tracks) {
    if (!s || !t || !r || s->si_Size == 0) return;
    n = std::min({n, s->si_Size - a, t->si_Size - b});
    if (n <= 0) return;
    const int32_t sw = s->si_ElementBytes, tw = t->si_ElementBytes;
    if (sw == 4 && tw == 4) return;
    const bool same = s == t;
    VPointer* w = CreateVPointer(t, b, VP_WRITE | VP_PEAKS, tw, "ConvertTrack", __LINE__, 0);
    VPointer* rd = same ? nullptr : CreateVPointer(s, a, VP_READ, sw, "ConvertTrack", __LINE__, 0);
    if (w && (same || rd)) {
        StartProgressForPointer(reinterpret_cast<ProgressPart*>(&w->vp_ProgressFrom), static_cast<int32_t>(b),
                                static_cast<int32_t>(b + n), 21305, track, tracks, 0);
        // In place the writer reads each value before it overwrites it.
        for (int64_t k = 0; k < n && KeepRunning; ++k) {
            float v;
            // The loop does not use k as a position; the pointer calls do the stepping.
            // GetPointerValue has to leave the writer where it is, so that WritePointerValue puts
            // the result over the value just read.
            if (same) v = GetPointerValue(w);
            else v = ReadPointerValue(rd);
            float out;
            // Float values are scaled, cut towards zero and clamped, since the positive end does
            // not fit: 1.0 gives 32768 and is held at 32767, while -1.0 gives exactly -32768 and
            // 0.5 gives 16384. The element width picks the scale here, not the record's bits.
            if (sw == 4) out = static_cast<float>(std::clamp<double>(std::trunc(static_cast<double>(v) * (tw == 1 ? 128.0 : 32768.0)),
                                                                      tw == 1 ? -128.0 : -32768.0, tw == 1 ? 127.0 : 32767.0));
            else if (tw == 4) out = v * (sw == 1 ? (1.0f / 128.0f) : (1.0f / 32768.0f));
            else out = static_cast<float>(ConvertedValue(v, r));
            WritePointerValue(w, out);
        }
    }
    if (rd) FreePointer(rd, "ConvertTrack", __LINE__);
    if (w) FreePointer(w, "ConvertTrack", __LINE__);
    CalcCoarsePeaks(t, 0, 0, 0);
}

// Equal element widths are converted in the project's own data and the same project comes back. A
// change of width needs new sample storage, so a second project is opened, filled and returned. A
// project without tracks, or a missing record, gives null.
ProjektInfo* ConvertProjectFormat(ProjektInfo* pi, const ConversionRecord* r, int32_t show) {
    SampleInfo* first = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!first || !r) return nullptr;
    int32_t tracks = 0;
    for (SampleInfo* t = first; t; t = NextOf(t)) ++tracks;
    if (r->sourceWidth == r->targetWidth) {
        AbortWarningKind = 3;
        // The conversion loops stop at 0, so a value left from an earlier abort would skip all the
        // work.
        KeepRunning = 1;
        int32_t i = 0;
        for (SampleInfo* t = first; t && KeepRunning; t = NextOf(t), ++i) {
            ConvertTrack(t, t, 0, 0, t->si_Size, r, i, tracks);
            SetRange(t, r->targetBits);
        }
        pi->pi_ChangeCount++;
        // Comes before the window update, so that a redraw already uses the new value range. It
        // must run once per conversion, as each call shifts the values again.
        AdjustValueScales(pi, r->sourceBits, r->targetBits);
        if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
        // The file follows at once, as after every destructive edit of a wave project.
        if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(pi);
        if (auto f = GetObjectEditHooks().updateProjectCaption) f(pi);
        AbortWarningKind = 0;
        KeepRunning = 1;
        return pi;
    }
    // A new project in the folder remembered for converted files.
    constexpr int kConvertFileKind = 25;
    std::string folder = r->folder, name = r->fileName;
    // The record's name and folder count only together; if one is missing, both come from the
    // dialog.
    if (name.empty() || folder.empty()) {
        folder = NewFileFolder(kConvertFileKind, pi);
        const std::string ext = GetExtension(pi->pi_Name);
        const std::string stem = std::string(pi->pi_Name).substr(0, std::string(pi->pi_Name).size() - ext.size());
        if (r->targetWidth == 4 && r->sourceBits == 16) name = stem + "_flt.WAV";
        else name = stem + "_" + std::to_string(r->targetBits) + "b.WAV";
        name = UniqueInFolder(folder, name);
        if (!SelectFileRequester(21293, &folder, &name, 21265)) return nullptr;
        RememberNewFileFolder(kConvertFileKind, pi, folder);
    }
    const bool ram = (first->si_Flags & 3) == SF_RAM;
    SetFileExtension(&name, ram ? ".RAP" : ".HDP", 1);
    ProjektRequest req{};
    req.pr_Sample.sr_Length = pi->pi_Length;
    req.pr_Sample.sr_Bits = r->targetBits;
    req.pr_Sample.sr_Kind = pi->pi_Kind;
    req.pr_Sample.sr_Tracks = tracks;
    req.pr_Sample.sr_Flags = first->si_Flags & 0x7FFFFFu & ~static_cast<uint32_t>(SF_EXISTS);
    // The request keeps bare pointers into name and folder, so both strings must stay alive and
    // unchanged until OpenRequestedProject has returned.
    req.pr_Sample.sr_Name = name.c_str();
    req.pr_Sample.sr_Folder = folder.c_str();
    req.pr_SampleRate = pi->pi_SampleRate;
    req.pr_VisibleTracks = tracks;
    req.pr_RequestWord = show;
    req.pr_Tempo = 120.0;
    req.pr_Resolution = 384;
    ProjektInfo* np = OpenRequestedProject(&req);
    if (!np) {
        MsgCannotOpenNewProject();
        return nullptr;
    }
    // The new project is shown as the old one was: its display sections, view word and
    // draw mode, with the first section active and its views reset.
    np->pi_Displays = pi->pi_Displays;
    np->pi_ViewWord = pi->pi_ViewWord;
    if (auto f = GetChannelConvertHooks().setProjectDrawMode) f(np, pi->pi_DrawMode);
    else np->pi_DrawMode = pi->pi_DrawMode;
    np->pi_Named = 0;
    np->pi_CurrentDisplay = 0;
    if (auto f = GetChannelConvertHooks().resetProjectViews) f(np);
    KeepRunning = 1;
    // Set only for the copying and cleared below before the abort is examined, so that both ways
    // out leave it at 0.
    AbortPolling = 1;
    int32_t i = 0;
    SampleInfo* nt = HeadOf<SampleInfo>(&np->pi_TrackList);
    for (SampleInfo* t = first; t && nt && KeepRunning; t = NextOf(t), nt = NextOf(nt), ++i) {
        ConvertTrack(t, nt, 0, 0, t->si_Size, r, i, tracks);
        for (int k = 0; k < 3; ++k) {
            // The display record is copied whole, including its project pointer, so the new
            // track's own pointer is saved and put back; otherwise its displays would refer to the
            // old project.
            ProjektInfo* owner = nt->si_Displays[k].td_Project;
            nt->si_Displays[k] = t->si_Displays[k];
            nt->si_Displays[k].td_Project = owner;
        }
    }
    AbortPolling = 0;
    if (!KeepRunning) {
        KeepRunning = 1;
        CloseAndDeleteProjekt(np);
        return nullptr;
    }
    np->pi_SampleRate = pi->pi_SampleRate;
    CopyRangeEntries(pi, np, 0, pi->pi_Length);
    CopyCursorEntries(pi, np, 0, pi->pi_Length, 0, 0, 1.0);
    // Has to follow the copying of the displays above, whose top and bottom values are still in
    // the old value range.
    AdjustValueScales(np, r->sourceBits, r->targetBits);
    // The pending changes move to the new project, plus one for the conversion itself, and the old
    // project counts as unchanged.
    np->pi_ChangeCount = pi->pi_ChangeCount + 1;
    pi->pi_ChangeCount = 0;
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(np);
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(np);
    return np;
}
