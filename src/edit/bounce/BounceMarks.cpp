// Track marks of a bounce and the plain bounce front ends.
#include "edit/bounce/BounceMarks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "audio/kernels/BounceKernels.h"
#include "audio/render/BusRouting.h"
#include "audio/devices/OutputDevices.h"
#include "edit/bounce/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenProjects.h"

namespace {

int32_t CountTracks(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// Returns -1 for a track that is not in the list. The callers use the result as an upper bound
// through std::min, so -1 makes their loops run zero times. That matters because RoutedTo also
// gives -1, which would otherwise match unrouted tracks.
int32_t IndexOf(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

bool IsSubmixBus(const SampleInfo* t) { return (t->si_BusFlags & kRouteBus) != 0; }
bool IsAuxBus(const SampleInfo* t) { return (t->si_BusFlags & kRouteAux) != 0; }
// The track index of the bus a track is routed to, -1 when it is not routed.
int32_t RoutedTo(const SampleInfo* t) { return (t->si_BusFlags & kRouteToBus) ? t->si_OutputTarget : -1; }

}  // namespace

// Takes a bus into the bounce together with what feeds it, through nested submix buses. Only
// tracks before the bus in the list are looked at, so the recursion moves to ever lower indices
// and ends. With tracks 0 and 1 routed to bus 2, and bus 2 routed to bus 4, marking bus 4 reaches
// bus 2 and through it tracks 0 and 1.
void MarkBusForBounce(ProjektInfo* pi, SampleInfo* bus) {
    if (!pi || !bus || !(bus->si_TrackFlags & TF_NOT_IN_BOUNCE)) return;
    bus->si_TrackFlags &= ~TF_NOT_IN_BOUNCE;
    const int32_t number = IndexOf(pi, bus);
    const int32_t below = std::min(number, CountTracks(pi));
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < below; t = NextOf(t), ++i) {
        if (RoutedTo(t) != number) continue;
        if (IsSubmixBus(t)) MarkBusForBounce(pi, t);
        else t->si_TrackFlags &= ~(TF_NOT_IN_BOUNCE | TF_FED_INTO_BOUNCE);
    }
}

// With a nonzero mode the tracks before the aux that send to it join the bounce; with mode 0 their
// channel flags are switched instead. Either way a sender that is itself an aux bus is followed to
// its own senders.
void MarkAuxSendersForBounce(ProjektInfo* pi, SampleInfo* aux, int mode) {
    if (!pi || !aux) return;
    const int32_t below = std::min(IndexOf(pi, aux), CountTracks(pi));
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < below; t = NextOf(t), ++i) {
        if (t == aux || !TrackSendsToBus(t, aux)) continue;
        if (mode) {
            if (t->si_TrackFlags & TF_NOT_IN_BOUNCE) {
                if (IsSubmixBus(t)) MarkBusForBounce(pi, t);
                else t->si_TrackFlags &= ~TF_NOT_IN_BOUNCE;
            }
            // Set on a sender even when it was already part of the bounce.
            t->si_TrackFlags |= TF_FED_INTO_BOUNCE;
            if (IsAuxBus(t)) MarkAuxSendersForBounce(pi, t, mode);
        } else if (t->si_MixChannel.mc_Flags & 0x10u) {
            // Bit 0x10 is traded for 0x80000, so a sender reached again through another aux fails
            // the test above and is not handled twice.
            t->si_MixChannel.mc_Flags = (t->si_MixChannel.mc_Flags & ~0x10u) | 0x80000u;
            if (IsAuxBus(t)) MarkAuxSendersForBounce(pi, t, mode);
        }
    }
}

// A negative first or last selects the project's own range instead. Tracks outside first..last can
// still join when they feed a bus or send to an aux inside it.
void MarkTracksForBounce(ProjektInfo* pi, int32_t first, int32_t last) {
    if (!pi) return;
    if (first < 0 || last < 0) {
        const RangeInfo& r = pi->pi_RangeInfo;
        if (r.ri_Left != r.ri_Right && r.ri_StartChannel >= 0 && r.ri_EndChannel >= 0) {
            first = r.ri_StartChannel;
            last = r.ri_EndChannel;
        } else {
            // The current track: the one the cursor's channel names, else the first.
            first = last = std::max(0, r.ri_StartChannel);
        }
    }
    // This pass must come first: MarkBusForBounce returns at once for a bus whose TF_NOT_IN_BOUNCE
    // is clear, and its feeders would then stay out.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_TrackFlags |= TF_NOT_IN_BOUNCE;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        if (i < first || i > last) continue;
        const int32_t bus = RoutedTo(t);
        // With the range 2..4, track 3 routed to bus 6 gets this mark, and bus 6 itself is not
        // pulled in. The mark stays until ClearTrackBounceFlags removes it.
        if (bus >= 0 && (bus < first || bus > last)) t->si_TrackFlags |= TF_BUS_OUTSIDE_BOUNCE;
        if (IsSubmixBus(t)) MarkBusForBounce(pi, t);
        else t->si_TrackFlags &= ~(TF_NOT_IN_BOUNCE | TF_FED_INTO_BOUNCE);
        if (IsAuxBus(t)) MarkAuxSendersForBounce(pi, t, 1);
    }
    BounceTrackMarksSet = 1;
}

// Clears bit 0x10 of the bus as soon as one earlier track with bit 0x4 is found sending to it;
// without such a track the bus stays as it is.
void ClearAuxFedState(ProjektInfo* pi, SampleInfo* bus) {
    if (!pi || !bus) return;
    const int32_t below = std::min(IndexOf(pi, bus), CountTracks(pi));
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && i < below; t = NextOf(t), ++i)
        if ((t->si_MixChannel.mc_Flags & 0x4u) && TrackSendsToBus(t, bus)) {
            bus->si_MixChannel.mc_Flags &= ~0x10u;
            return;
        }
}

// Ends what MarkTracksForBounce began. The global flag is reset even when there is no project.
void ClearTrackBounceFlags(ProjektInfo* pi) {
    BounceTrackMarksSet = 0;
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        t->si_TrackFlags &= ~(TF_BOUNCE_TARGET | TF_NOT_IN_BOUNCE | TF_BUS_OUTSIDE_BOUNCE | TF_FED_INTO_BOUNCE);
}

// The cleared bits would otherwise make BouncingIntern scan and report the peak (Flags 0x10), take
// the surround path (Flags2 0x20) or place the result in a project (Flags2 0xC0). Two arguments
// are turned round on the way: whole becomes range kind 0 and its absence 1, and keep becomes "not
// temporary".
ProjektInfo* BounceWithPlainOptions(ProjektInfo* pi, std::string* path, int whole, int keep, int open, AudioExporter* exporter,
                                    int exportKind, int floatOutput, int monoMode, int32_t options) {
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x1030u, flags2 = s.Flags2 & 0xE0u;
    s.Flags &= ~0x1030u;
    s.Flags2 &= ~0xE0u;
    ProjektInfo* r = BouncingIntern(pi, 0, 0, whole ? 0 : 1, open, floatOutput, path, keep ? 0 : 1, exporter,
                                    exportKind, nullptr, monoMode, options, 0);
    // The saved bits are added back rather than the whole words restored, so that a change made
    // during the call survives, such as the overwrite choice 0x800000 in Flags2.
    s.Flags |= flags;
    s.Flags2 |= flags2;
    return r;
}

int64_t TempBounceLength(ProjektInfo* pi, int floatOutput, bool* truncated) {
    int64_t length = GetObjectsEnd(pi, 16);
    if (length >= pi->pi_Length || length <= 0) length = pi->pi_Length;
    // A stereo frame takes 2 x 4 bytes as float and 2 x 2 as 16-bit. The limit of 2147482624 bytes
    // then allows 268435328 or 536870656 frames.
    const int64_t frameBytes = floatOutput ? 8 : 4;
    const int64_t limit = 0x7FFFFC00LL;
    if (truncated) *truncated = length * frameBytes > limit;
    if (length * frameBytes > limit) length = limit / frameBytes;
    return length;
}

ProjektInfo* BounceToTempFile(ProjektInfo* pi, int floatOutput) {
    if (!pi) return nullptr;
    // The project's base name, the date and the time, then the milliseconds.
    std::string base = pi->pi_Name;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char name[400];
    // The month comes before the day, and the milliseconds are padded with spaces, not zeros: 7
    // becomes two spaces and a 7.
    std::snprintf(name, sizeof name, "%s_%02d_%02d_%04d_%02d_%02d_%02d_%3ld.WAV", base.c_str(), tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    std::string path = plat::os::SystemTempFolder() + name;
    bool truncated = false;
    const int64_t length = TempBounceLength(pi, floatOutput, &truncated);
    // BouncingIntern puts back the range it finds on entry, which after a cut is the shortened
    // one, so the user's range has to be kept here.
    const RangeInfo saved = pi->pi_RangeInfo;
    int whole = 1;
    if (truncated) {
        ShowMessageRes(1038, 0);
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = static_cast<int32_t>(length);
        // Range kind 1 renders exactly Left to Right, which is how the cut length reaches
        // BouncingIntern.
        whole = 0;
    }
    // The open argument must be 1: with the placement bits cleared, BouncingIntern returns no
    // project without it.
    ProjektInfo* r = BounceWithPlainOptions(pi, &path, whole, 0, 1, nullptr, 0, floatOutput, 0, 0);
    pi->pi_RangeInfo = saved;
    return r;
}

void DeleteTempBounce(ProjektInfo* wave) {
    if (!wave) return;
    // The wave file the project reads, and the files made beside it.
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // The name is copied out before the project is deleted, because it is read through the
    // project's own track.
    const std::string file = first && first->si_Extension ? first->si_Extension->se_FileName : "";
    DeleteProjekt(wave);
    if (!file.empty()) DeleteWaveFiles(file.c_str());
}
