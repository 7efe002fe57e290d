// The sample-data copy engine (see SampleCopy.h).
#include "edit/wave/SampleCopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "edit/destructive/SampleFormat.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ProjectLength.h"
#include "engine/samples/BlockCopy.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/wave/SampleIo.h"

int32_t SampleOperationInProgress = 0;

SampleCopyHooks& GetSampleCopyHooks() {
    static SampleCopyHooks hooks;
    return hooks;
}

namespace {

// Values per step of the value loops (one cache page of 16-bit data).
constexpr int64_t kStepValues = 128 * 1024;
constexpr int32_t kClearingText = 21304;

int Width(const SampleInfo* si) { return std::max(1, si->si_ElementBytes); }
int64_t Values(const SampleInfo* si) { return si->si_Size; }

// Opens an operation: an abortable operation already running makes this one
// abortable too; otherwise the continue switch is set and, when abortable, the
// in-progress switch. The destructor restores the switch it set.
class Operation {
public:
    explicit Operation(int abortable) {
        if (SampleOperationInProgress) {
            abortable_ = true;
            return;
        }
        KeepRunning = 1;
        abortable_ = abortable != 0;
        if (abortable_) owner_ = true, SampleOperationInProgress = 1;
    }
    ~Operation() {
        if (owner_) SampleOperationInProgress = 0;
    }
    bool Abortable() const { return abortable_; }
    // Escape while abortable clears the continue switch; false then.
    bool Continue() const {
        if (abortable_ && EscapePressed()) KeepRunning = 0;
        return KeepRunning != 0;
    }

private:
    bool abortable_ = false, owner_ = false;
};

// Large copies between plain file tracks of one width go from file to file.
bool TryBlockCopier(SampleInfo* src, SampleInfo* dst, int64_t srcPos, int64_t dstPos, int64_t count, int32_t text,
                    bool abortable, bool backward) {
    auto plainFile = [](const SampleInfo* si) { return (si->si_Flags & SF_FILE) && !(si->si_Flags & SF_READER); };
    if (count <= kValueLoopLimit || !plainFile(src) || !plainFile(dst) || Width(src) != Width(dst)) return false;
    if (dst->si_TrackFlags2 & (TF2_EDIT_LEFT | TF2_EDIT_RIGHT)) return false;
    if (SampleCopyHooks& h = GetSampleCopyHooks(); h.blockCopy)
        return h.blockCopy(src, dst, srcPos, dstPos, count, text, abortable ? 1 : 0, backward ? 1 : 0) != 0;
    return (backward ? CopyFileSampleBlocksBackward : CopyFileSampleBlocks)(src, dst, srcPos, dstPos, count, text,
                                                                            abortable ? 1 : 0) != 0;
}

// Shortens count so that both windows lie inside their tracks; false when nothing is left.
bool Clamp(SampleInfo* src, SampleInfo* dst, int64_t srcPos, int64_t dstPos, int64_t* count) {
    *count = std::min({*count, Values(src) - srcPos, Values(dst) - dstPos});
    return *count > 0;
}

// A value of the given width in the common 16-bit scale.
double ToCommon(const uint8_t* p, int width) {
    switch (width) {
        case 1: return static_cast<int8_t>(*p) * 256.0;
        case 2: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            float f;
            std::memcpy(&f, p, 4);
            return static_cast<double>(f) * 32768.0;
        }
    }
}

// Writes a common-scale value in the given width, clipped to the width's range.
void FromCommon(double v, uint8_t* p, int width) {
    switch (width) {
        case 1: {
            const auto n = static_cast<int8_t>(std::clamp(std::trunc(v / 256.0), -128.0, 127.0));
            std::memcpy(p, &n, 1);
            break;
        }
        case 2: {
            const auto n = static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
            std::memcpy(p, &n, 2);
            break;
        }
        default: {
            const auto f = static_cast<float>(v * (1.0 / 32768.0));
            std::memcpy(p, &f, 4);
            break;
        }
    }
}

void StartCopyProgress(int64_t from, int64_t to, int32_t text) {
    if (!text) return;
    ProgressPart part{0, 1, 1};
    StartProgressForPointer(&part, static_cast<int32_t>(std::min<int64_t>(from, INT32_MAX)),
                            static_cast<int32_t>(std::min<int64_t>(to, INT32_MAX)), text, 0, 0, 0);
}

void ShowCopyProgress(int64_t at, int32_t text) {
    if (text) SetProgress(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), 0);
}

// The value loops: forward or backward, converting when the widths differ.
int CopyValues(SampleInfo* src, SampleInfo* dst, int64_t srcPos, int64_t dstPos, int64_t count, int32_t text,
               const Operation& op, bool backward) {
    const int ws = Width(src), wd = Width(dst);
    std::vector<uint8_t> in, out;
    StartCopyProgress(dstPos, dstPos + count, text);
    int ok = 1;
    for (int64_t done = 0; done < count && ok;) {
        const int64_t n = std::min(kStepValues, count - done);
        // Backward copies take their steps from the end.
        const int64_t at = backward ? count - done - n : done;
        in.resize(static_cast<size_t>(n * ws));
        if (!ReadSampleBytes(src, (srcPos + at) * ws, in.data(), n * ws)) {
            ok = 0;
            break;
        }
        const uint8_t* data = in.data();
        if (ws != wd) {
            out.resize(static_cast<size_t>(n * wd));
            for (int64_t i = 0; i < n; ++i) FromCommon(ToCommon(in.data() + i * ws, ws), out.data() + i * wd, wd);
            data = out.data();
        }
        if (!WriteSampleBytes(dst, (dstPos + at) * wd, data, n * wd)) ok = 0;
        done += n;
        ShowCopyProgress(dstPos + (backward ? count - done : done), text);
        if (ok && !op.Continue()) ok = 0;
    }
    if (text) EndProgress();
    return ok;
}

int Copy(SampleInfo* src, SampleInfo* dst, int64_t srcPos, int64_t dstPos, int64_t count, int32_t text, int abortable,
         bool backward) {
    if (count <= 0) return 1;
    if (!src || !dst || srcPos < 0 || dstPos < 0) return 0;
    Operation op(abortable);
    if (!Clamp(src, dst, srcPos, dstPos, &count)) return 1;
    if (backward && Width(src) != Width(dst)) return 0;
    if (TryBlockCopier(src, dst, srcPos, dstPos, count, text, op.Abortable(), backward)) {
        CalcCoarsePeaks(dst, dstPos, count, 0);
        return KeepRunning ? 1 : 0;
    }
    const int ok = CopyValues(src, dst, srcPos, dstPos, count, text, op, backward);
    CalcCoarsePeaks(dst, dstPos, count, 0);
    return ok;
}

template <typename Visit>
void ForEachObjectOf(SampleInfo* track, Visit visit) {
    if (!GI || !track) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_Sample == track) visit(v, o);
}

}  // namespace

int CopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                   int32_t progressText, int abortable) {
    return Copy(source, target, sourcePos, targetPos, count, progressText, abortable, false);
}

int CopySampleDataBackward(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                           int64_t count, int32_t progressText, int abortable) {
    return Copy(source, target, sourcePos, targetPos, count, progressText, abortable, true);
}

int ConvertCopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                          int32_t progressText, int abortable) {
    (void)progressText;
    if (count <= 0) return 1;
    if (!source || !target || sourcePos < 0 || targetPos < 0) return 0;
    // The values change resolution as a bit-resolution change does, by both tracks'
    // bits and element widths.
    ConversionRecord r;
    r.sourceBits = source->si_Bits;
    r.targetBits = target->si_Bits;
    r.sourceWidth = source->si_ElementBytes;
    r.targetWidth = target->si_ElementBytes;
    Operation op(abortable);
    ConvertTrack(source, target, sourcePos, targetPos, count, &r, 0, 1);
    return KeepRunning ? 1 : 0;
}

bool CopyNeedsConversion(const SampleInfo* source, const SampleInfo* target) {
    if (!source || !target) return false;
    const int ws = Width(source), wt = Width(target);
    if (ws != wt) return true;
    return ws < 4 && source->si_Bits != target->si_Bits;
}

int CopyOrConvertSampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos,
                            int64_t count, int32_t progressText, int abortable) {
    if (CopyNeedsConversion(source, target))
        return ConvertCopySampleData(source, target, sourcePos, targetPos, count, progressText, abortable);
    return CopySampleData(source, target, sourcePos, targetPos, count, progressText, abortable);
}

int ClearSampleData(SampleInfo* track, int64_t pos, int64_t count, int part, int parts, int channels) {
    if (!track || count <= 0) return 1;
    if (pos < 0) return 0;
    count = std::min(count, Values(track) - pos);
    if (count <= 0) return 1;
    const int w = Width(track);
    const bool pairs = track->si_Channels == 2 && channels != 0;
    // With one channel of a pair the other channel's values are kept: odd clears
    // the second value of each pair (odd value index), other values the first.
    const int64_t clearParity = (channels & 1) ? 1 : 0;
    Operation op(0);
    if (parts > 0) {
        ProgressPart p{part, parts, 1};
        StartProgressForPointer(&p, static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX)),
                                static_cast<int32_t>(std::min<int64_t>(pos + count, INT32_MAX)), kClearingText, 0, 0,
                                0);
    }
    std::vector<uint8_t> buf;
    int ok = 1;
    for (int64_t done = 0; done < count && ok;) {
        const int64_t n = std::min(kStepValues, count - done);
        buf.assign(static_cast<size_t>(n * w), 0);
        if (pairs) {
            // Read the window and zero only one value of each pair.
            if (!ReadSampleBytes(track, (pos + done) * w, buf.data(), n * w)) {
                ok = 0;
                break;
            }
            for (int64_t i = 0; i < n; ++i)
                if (((pos + done + i) & 1) == clearParity) std::memset(buf.data() + i * w, 0, static_cast<size_t>(w));
        }
        if (!WriteSampleBytes(track, (pos + done) * w, buf.data(), n * w)) ok = 0;
        done += n;
        if (parts > 0) SetProgress(static_cast<int32_t>(std::min<int64_t>(pos + done, INT32_MAX)), 0);
        if (!KeepRunning) break;
    }
    if (parts > 0) EndProgress();
    CalcCoarsePeaks(track, 0, Values(track), 0);
    return ok && KeepRunning ? 1 : 0;
}

int ResizeAllTracks(ProjektInfo* project, int64_t length) {
    if (!project) return 0;
    // Growth goes through the project length first: a project on disk is resized only
    // once its folder was found to have room (or the user chose another folder).
    // A refused growth changes nothing, and the caller's step back to the old length
    // counts no change either.
    const int64_t before = project->pi_Length;
    if (length > before && !SetProjectLength(project, length)) return 0;
    int ok = 1;
    for (SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList); si; si = NextOf(si))
        if (!SetSampleSize(si, std::max(1, si->si_Channels) * length, 1, 0)) ok = 0;
    project->pi_Length = static_cast<int32_t>(length);
    if (length != before) project->pi_ChangeCount++;
    return ok;
}

int ShiftObjectSourcesOfSample(SampleInfo* track, int64_t windowStart, int64_t windowEnd, int deleted) {
    const int64_t d = deleted ? windowStart - windowEnd : windowEnd - windowStart;
    // A deletion moves what lay behind the window; an insertion what lay at or behind its start.
    const int64_t from = deleted ? windowEnd : windowStart;
    if (d == 0) return 0;
    int changed = 0;
    std::vector<ProjektInfo*> touched;
    ForEachObjectOf(track, [&](ProjektInfo* v, PlayListEntry* o) {
        bool hit = false;
        if (o->ple_SourceStart >= from) {
            o->ple_SourceStart = static_cast<int32_t>(o->ple_SourceStart + d);
            UpdateObjectGeometry(o, 0x11, 0x20000);
            hit = true;
        }
        if (o->ple_SourceEnd >= from) {
            o->ple_SourceEnd = static_cast<int32_t>(o->ple_SourceEnd + d);
            UpdateObjectGeometry(o, 0x22, 0x20000);
            hit = true;
        }
        if (hit) {
            ++changed;
            if (std::find(touched.begin(), touched.end(), v) == touched.end()) touched.push_back(v);
        }
    });
    // Undo copies of those projects still point at the old positions of the material.
    for (ProjektInfo* v : touched) DeleteUndoCopies(v, 1, 0);
    return changed;
}

int ShiftObjectSourcesOfProject(ProjektInfo* project, int64_t windowStart, int64_t windowEnd, int deleted) {
    if (!project) return 0;
    int changed = 0;
    for (SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList); si; si = NextOf(si))
        changed += ShiftObjectSourcesOfSample(si, windowStart, windowEnd, deleted);
    return changed;
}

bool IsSampleRangeUsedByObjects(SampleInfo* track, int64_t a, int64_t b) {
    bool used = false;
    ForEachObjectOf(track, [&](ProjektInfo*, PlayListEntry* o) {
        if (o->ple_SourceStart < b && a < o->ple_SourceEnd) used = true;
    });
    return used;
}

bool IsProjectRangeUsedByObjects(ProjektInfo* project, int64_t a, int64_t b) {
    if (!project) return false;
    for (SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList); si; si = NextOf(si))
        if (IsSampleRangeUsedByObjects(si, a, b)) return true;
    return false;
}

int CopyProjectAscFile(ProjektInfo* project, const std::string& newFileName) {
    if (!project) return 0;
    std::string from;
    JoinPath(project->pi_Folder, project->pi_Name, &from);
    SetExtensionASC(&from, 1);
    std::string to = newFileName;
    SetExtensionASC(&to, 1);
    if (!plat::os::FileExistsWin(from) || plat::os::EqualsNoCase(from, to)) return 1;
    return plat::os::CopyFileWin(from, to) ? 1 : 0;
}
