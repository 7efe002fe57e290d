// The complete save of a virtual project (see CompleteSave.h).
#include "edit/wave/CompleteSave.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "edit/wave/OneTrackView.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/WaveExchange.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"
#include "storage/wave/WavWrite.h"
#include "ui/time/TimeText.h"

namespace {

// Saves a virtual project together with the wave projects it uses into one folder, and holds the
// copy functions this needs. SaveCompleteProjektIn asks for options and folder;
// SaveCompleteProjekt checks the space, asks about overwriting and copies one wave project per
// pass, whole or only its used parts, rebinding the objects to each copy. The virtual project is
// written last, when its objects already name the new files. The hooks replace or supply outside
// services, KeepRunning is the shared cancel flag, and errno carries the cause of a failed write.
CompleteSaveHooks g_hooks;

SampleInfo* FirstTrackOf(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

std::string WithSlash(std::string s) {
    AddBackslash(&s);
    return s;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && plat::os::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The wave projects a virtual project uses, in the order of the wave-project list.
std::vector<ProjektInfo*> UsedWaves(ProjektInfo* vip) {
    // The list is a snapshot of the present use. Once objects are rebound to a copy, the next call
    // no longer returns the original, which the copy loop of SaveCompleteProjekt relies on.
    std::vector<ProjektInfo*> out;
    if (!GI) return out;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (ProjektUsesProjekt(vip, w)) out.push_back(w);
    return out;
}

std::string Grouped(int64_t v) {
    char buf[64];
    FormatInt64Grouped(v, buf, sizeof buf);
    return buf;
}

int64_t FreeBytes(const std::string& folder) {
    // The callers take a negative value as space that can't be determined.
    return g_hooks.freeDiskBytes ? g_hooks.freeDiskBytes(folder) : plat::os::DiskFreeBytes(folder);
}

int SaveWave(ProjektInfo* pi) { return g_hooks.saveWaveProject ? g_hooks.saveWaveProject(pi) : SaveWaveProjekt(pi); }

int32_t FrameBytesOf(SampleInfo* si) {
    if (!si) return 0;
    // Sixteen bits take 2 bytes only when the stored element has no more than 2; otherwise a
    // channel takes 4. Stereo with 16 bits in 2-byte elements gives 4 bytes a frame, and 24-bit
    // mono gives 4 as well.
    const int32_t width = si->si_Bits <= 8 ? 1 : si->si_Bits <= 16 && si->si_ElementBytes <= 2 ? 2 : 4;
    return width * std::max(1, si->si_Channels);
}

// Every object of every open virtual project that plays the wave project.
template <class F>
void ForObjectsOf(ProjektInfo* wave, F f) {
    if (!GI) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        for (SampleInfo* t = FirstTrackOf(v); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_Source == wave) f(v, o);
}

// The merged source spans [start, end) that objects use, widened by `extra`.
std::vector<std::pair<int32_t, int32_t>> UsedSpans(ProjektInfo* wave, int32_t extra) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    ForObjectsOf(wave, [&](ProjektInfo*, PlayListEntry* o) {
        // The source start can lie above the source end, so the smaller of the two opens the span.
        // The extra samples are cut off at the limits of the project.
        const int32_t a = std::max(0, std::min(o->ple_SourceStart, o->ple_SourceEnd) - extra);
        const int32_t b = std::min(wave->pi_Length, std::max(o->ple_SourceStart, o->ple_SourceEnd) + extra);
        if (b > a) spans.emplace_back(a, b);
    });
    // Once sorted by start, a span can only touch the last merged one. 0-100, 80-150 and 300-400
    // become 0-150 and 300-400; spans that just meet are joined too.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second) merged.back().second = std::max(merged.back().second, s.second);
        else merged.push_back(s);
    }
    return merged;
}

// Copies a file through a temporary name next to the target; the target appears only
// when the copy is complete.
// A whole-file copy runs in pieces: between them the progress window's messages are
// handled and Escape is polled, so a long copy can be cancelled while it runs (the
// partly written file is removed; KeepRunning tells a cancel from a failure).
bool CopyThroughTemp(const std::string& from, const std::string& to) {
    // The temporary lies in the target's own folder, so the final rename does not have to move
    // data to another volume.
    const std::string temp = to + ".~cp";
    const auto keepGoing = [](int64_t, int64_t) {
        PumpMessages();
        PollUserAbort();
        return KeepRunning != 0;
    };
    if (!plat::os::CopyFileWin(from, temp, keepGoing, 1 << 20)) {
        plat::os::DeleteFileWin(temp);
        return false;
    }
    if (!plat::os::RenameWin(temp, to, true)) {
        plat::os::DeleteFileWin(temp);
        return false;
    }
    return true;
}

void ReportCopyFailure(const std::string& from, const std::string& to, int error = 0) {
    char text[1200];
    std::snprintf(text, sizeof text, LoadResString(61400, "Can't copy the file\n%s\nto\n%s !"), from.c_str(), to.c_str());
    std::string shown = text;
    // The system's reason is added only if the caller passes an error code; 0 leaves just the two
    // names.
    if (error) shown += std::string("\n") + std::strerror(error) + ".";
    ShowMessage(shown, MB_OK | MB_ICONSTOP);
}

// A two-choice question with the requester's option box ("do not ask again"); a
// cleared option box sets Flags3 bit 0x1. 1 for the first button.
int AskOverwrite(const std::string& text) {
    int option = 1;
    const int r = TwoChoiceRequester(text, 333, 21368, &option, 0);
    if (!option) GetEngineSettings().Flags3 |= 0x1;
    return r;
}

}  // namespace

CompleteSaveHooks& GetCompleteSaveHooks() { return g_hooks; }

// --- names and folders ------------------------------------------------------------

int UniqueCopyName(ProjektInfo* vip, ProjektInfo* skip, std::string* path, int test) {
    // Returns 1 when the name can stay and 0 when it is taken. With test set the path is then left
    // alone, otherwise *path already holds another name, so 0 is no failure but tells the caller
    // to use the changed path.
    if (!path) return 0;
    std::string folder, name;
    SplitFolderAndName(*path, &folder, &name);
    const std::vector<ProjektInfo*> used = UsedWaves(vip);
    // Names are compared with those of the other waves the project uses, not with files on disk.
    // This keeps two sources of the same name from different folders apart in the common target.
    auto taken = [&](const std::string& n) {
        for (ProjektInfo* w : used)
            if (w != skip && plat::os::EqualsNoCase(w->pi_Name, n)) return true;
        return false;
    };
    if (!taken(name)) return 1;
    if (test) return 0;
    const std::string ext = GetExtension(name);
    std::string base = name.substr(0, name.size() - ext.size());
    int n = 0;
    // Two final digits are taken as a counter to go on from: Take07.wav becomes Take08.wav, and
    // Take99.wav becomes Take100.wav. A name without them gets 01 added, and a single digit is
    // kept, so Take5.wav becomes Take501.wav.
    if (base.size() >= 2 && std::isdigit(static_cast<unsigned char>(base[base.size() - 1])) &&
        std::isdigit(static_cast<unsigned char>(base[base.size() - 2]))) {
        n = (base[base.size() - 2] - '0') * 10 + (base[base.size() - 1] - '0');
        base.resize(base.size() - 2);
    }
    // The path is set before the name is tested, so after 1000 taken numbers it holds the last one
    // tried.
    for (int j = 0; j < 1000; ++j) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "%s%02d%s", base.c_str(), n + j + 1, ext.c_str());
        *path = folder + buf;
        if (!taken(buf)) break;
    }
    return 0;
}

void MapCompleteSaveFolder(ProjektInfo* vip, ProjektInfo* wave, const std::string& target, std::string* out) {
    if (!out) return;
    *out = WithSlash(target);
    if (!vip || !wave) return;
    // Both folders end in a backslash before they are compared, so that C:\Song is not taken for
    // the parent of C:\Songs2.
    const std::string v = WithSlash(vip->pi_Folder), w = WithSlash(wave->pi_Folder);
    if (plat::os::EqualsNoCase(v, w) || w.size() <= v.size() || !StartsWithNoCase(w, v)) return;
    const std::string rest = w.substr(v.size());
    // Flag 0x100 puts all waves flat into the target, except those from FreezeData, which keep
    // their subfolder.
    if (plat::os::EqualsNoCase(rest, "FreezeData\\") || !(GetEngineSettings().Flags6 & 0x100)) {
        *out += rest;
        // The subfolder is created at once, so merely asking for the mapped folder already changes
        // the disk.
        CreateFolderPath(*out);
    }
}

// --- copies ---------------------------------------------------------------------

namespace {

// Bytes of one wave project on disk.
int64_t WaveDiskSize(ProjektInfo* w) {
    SampleInfo* first = FirstTrackOf(w);
    if (w->pi_SampleFlags & SF_READER) {
        if (!first || !first->si_Extension) return 0;
        // The size of the first track's file is taken as it is; a negative answer counts as 0.
        return std::max<int64_t>(0, plat::os::FileSizeWin(first->si_Extension->se_FileName));
    }
    if (w->pi_SampleFlags & SF_MIDI) return w->pi_MidiEventBytes;
    int64_t data = 0;
    for (SampleInfo* t = first; t; t = NextOf(t))
        data += static_cast<int64_t>(std::max(1, t->si_ElementBytes)) * w->pi_Length * (t->si_Channels == 2 ? 2 : 1);
    int64_t size = data;
    if (w->pi_SampleFlags & SF_FILE) size += data / 128;
    size += static_cast<int64_t>(w->pi_MarkerCounts[0]) * 148 + static_cast<int64_t>(w->pi_RangeCount) * 64 + 9916;
    if ((w->pi_SampleFlags & SF_FILE) && (w->pi_SampleFlags & SF_RIFF)) size += 40 * std::max(1, w->pi_Mode);
    return size;
}

// What removing the unused samples of a wave project would save, in bytes.
int64_t WaveSavings(ProjektInfo* w) {
    // Read-only, memory and MIDI projects count as saving nothing, so their full size stays in the
    // total.
    if ((w->pi_Flags & PF_READONLY) || (w->pi_SampleFlags & (SF_RAM | SF_MIDI))) return 0;
    SampleInfo* first = FirstTrackOf(w);
    if (!first) return 0;
    int64_t s = static_cast<int64_t>(first->si_Bits) * GetRemovableLength(w) / 8 * std::max(1, w->pi_Mode);
    if (first->si_Channels == 2) s *= 2;
    return s;
}

}  // namespace

// For a wave project only the plain size is returned and the savings arguments have no effect. A
// virtual project adds up all waves it uses plus a fixed 51200 bytes; *savingsOut is written only
// when withSavings is set.
int64_t GetProjectDiskSize(ProjektInfo* pi, int withSavings, int64_t* savingsOut) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1) return WaveDiskSize(pi);
    int64_t total = 51200, savings = 0;
    for (ProjektInfo* w : UsedWaves(pi)) {
        total += WaveDiskSize(w);
        if (withSavings) savings += WaveSavings(w);
    }
    if (withSavings) {
        total -= savings;
        if (savingsOut) *savingsOut = savings;
    }
    return total;
}

// Makes an object play the track with the same index in another project. On false the object is
// unchanged: same or missing project, no track with that index, or no list lock.
bool RebindObjectSource(PlayListEntry* o, ProjektInfo* to) {
    ProjektInfo* from = o ? o->ple_Source : nullptr;
    if (!from || !to || from == to) return false;
    // The object plays the same channel of the copy as of the original.
    int32_t index = 0;
    for (SampleInfo* t = FirstTrackOf(from); t && t != o->ple_Sample; t = NextOf(t)) ++index;
    SampleInfo* track = FirstTrackOf(to);
    for (int32_t i = 0; track && i < index; ++i) track = NextOf(track);
    if (!track) return false;
    {
        ListAccess la(1);
        if (la.Failed()) return false;
        // The old sample is unlocked before its pointer is overwritten, and only if it still
        // belongs to a project. The new one is locked after the list lock is released.
        if (o->ple_Sample && FindProjektOfSample(o->ple_Sample)) UnLockSample(o->ple_Sample);
        // Track and project change under one hold of the list lock, so its other holders never see
        // the track of one project paired with the source of another.
        o->ple_Sample = track;
        o->ple_Source = to;
    }
    LockSample(track);
    return true;
}

// Moves all source positions of an object by the same distance, edges and fade points included,
// because they refer to the same samples. Each is clamped by itself, so positions pushed past an
// end of the source meet at 0 or length.
void ShiftObjectSource(PlayListEntry* o, int32_t d, int32_t length) {
    for (int32_t* f : {&o->ple_SourceStart, &o->ple_SourceEnd, &o->ple_EdgeSourceStart, &o->ple_EdgeSourceEnd,
                       &o->ple_FadeInEndSource, &o->ple_FadeOutStartSource})
        *f = std::clamp(*f + d, 0, length);
    // Loop points are moved only for a looped object; otherwise they are left as they are.
    if (ple_Looped(o))
        for (int32_t* f : {&ple_LoopStart(o), &ple_LoopEnd(o)}) *f = std::clamp(*f + d, 0, length);
}

// Reaches the objects of every open virtual project, not only of the one being saved. A project
// counts as changed once, however many of its objects were rebound.
void ReplaceObjectSource(ProjektInfo* from, ProjektInfo* to) {
    if (!from || !to || from == to) return;
    std::vector<ProjektInfo*> changed;
    ForObjectsOf(from, [&](ProjektInfo* v, PlayListEntry* o) {
        if (RebindObjectSource(o, to) && std::find(changed.begin(), changed.end(), v) == changed.end())
            changed.push_back(v);
    });
    for (ProjektInfo* v : changed) v->pi_ChangeCount++;
}

namespace {

// The free-space question before a copy: 1 go on, 0 cancelled, 2 with *path set to
// another name chosen by the user.
int CheckCopySpace(ProjektInfo* w, std::string* path) {
    std::string folder, name;
    SplitFolderAndName(*path, &folder, &name);
    const int64_t free = FreeBytes(folder.empty() ? *path : folder);
    const int64_t need = GetProjectDiskSize(w, 0, nullptr);
    // Asks for 1000 bytes more than the estimate. A negative free size can't pass here, so it
    // always reaches the question below.
    if (free >= need + 1000) return 1;
    const std::string shownFolder = plat::os::ShownFolderOf(*path);
    char text[1024];
    if (free < 0) {
        std::snprintf(text, sizeof text,
                      LoadResString(21446, "Warning!\nThe free disk space in '%s' can't be determined, your "
                                           "project needs\n%s Bytes space on disk!"),
                      shownFolder.c_str(), Grouped(need).c_str());
        return TwoChoiceRequester(text, 21247, 21368, nullptr, 0) ? 1 : 0;
    }
    std::snprintf(text, sizeof text,
                  LoadResString(21407, "Warning!\n The free disk space in '%s' is\n%s Bytes, but the project "
                                       "needs\n%s Bytes space on disk!"),
                  shownFolder.c_str(), Grouped(free).c_str(), Grouped(need).c_str());
    if (!TwoChoiceRequester(text, 120, 21368, nullptr, 0)) return 0;
    if (!SelectFileRequester(21271, &folder, &name, 21262)) return 0;
    JoinPath(folder, name, path);
    // The new name has not been checked yet; this result makes CopyWaveProject repeat its name and
    // space tests with it.
    return 2;
}

// A file project of one audio file: its files are copied through temporary names.
ProjektInfo* CopyAudioFiles(ProjektInfo* w, const std::string& path) {
    SampleInfo* t = FirstTrackOf(w);
    // Changes still held in cache pages have to reach the file first, since the copy below reads
    // the file and not the pages.
    WriteAllPagesForSI(w, t, 0);
    const std::string from = t->si_Extension->se_FileName;
    std::string to = path;
    // The copy keeps the extension of the real audio file, whatever extension the given path has.
    SetFileExtension(&to, GetExtension(from).c_str(), 1);
    if (!CopyThroughTemp(from, to)) {
        // A cancel also makes the copy fail, but KeepRunning is 0 then and the user needs no error
        // message.
        if (KeepRunning) ReportCopyFailure(from, to);
        return nullptr;
    }
    // Large waves can have numbered continuation files beside the first. The first missing number
    // ends the set.
    for (int k = 1; k < kLargeWaveParts; ++k) {
        const std::string c = ContinuationFileName(from, k);
        if (!plat::os::FileExistsWin(c)) break;
        if (!CopyThroughTemp(c, ContinuationFileName(to, k))) {
            if (KeepRunning) ReportCopyFailure(c, ContinuationFileName(to, k));
            // The parts copied before are removed too: no half file set is left.
            for (int j = k - 1; j >= 1; --j) plat::os::DeleteFileWin(ContinuationFileName(to, j));
            plat::os::DeleteFileWin(to);
            return nullptr;
        }
    }
    return OpenAudioFileAsProjekt(to);
}

// Any other wave project: a new project of the same format whose tracks take the
// sample data.
ProjektInfo* CopyThroughRequest(ProjektInfo* w, const std::string& path) {
    SampleInfo* first = FirstTrackOf(w);
    if (!first) return nullptr;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = w->pi_Length;
    r.pr_Sample.sr_Tracks = std::max(1, w->pi_Mode);
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Bits = first->si_Bits;
    // The copy gets samples of its own, so the flags for a reader and for an existing file are not
    // taken over from the original.
    r.pr_Sample.sr_Flags = w->pi_SampleFlags & ~(SF_READER | SF_EXISTS);
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    if (w->pi_SampleFlags & SF_FILE) std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", path.c_str());
    r.pr_SampleRate = w->pi_SampleRate;
    r.pr_VisibleTracks = std::max(1, w->pi_Mode);
    r.pr_Options = 0x20;
    ProjektInfo* n = OpenRequestedProject(&r);
    // The request may also return the original itself; copying it onto itself makes no sense, so
    // this counts as a failure.
    if (!n || n == w) {
        ShowMessage(LoadResString(21240, "Could not open new project"), MB_OK);
        return nullptr;
    }
    n->pi_SampleRate = w->pi_SampleRate;
    for (SampleInfo *a = first, *b = FirstTrackOf(n); a && b; a = NextOf(a), b = NextOf(b)) b->si_Rate = a->si_Rate;
    SampleInfo* b = FirstTrackOf(n);
    // A cancel stops before the next track and leaves a partly filled project, which is still
    // returned; CopyWaveProject sees KeepRunning and closes it.
    for (SampleInfo* a = first; a && b && KeepRunning; a = NextOf(a), b = NextOf(b))
        CopySampleData(a, b, 0, 0, static_cast<int64_t>(std::max(1, a->si_Channels)) * w->pi_Length, 21318, 0);
    if (n->pi_SampleFlags & SF_FILE) {
        // All pages are written before the sample files are finished, so that the files are
        // complete by then.
        WriteAllPagesForProjekt(n);
        for (SampleInfo* t = FirstTrackOf(n); t; t = NextOf(t)) FinishSampleFile(t, n, -1, 0);
    }
    return n;
}

}  // namespace

// Returns the open copy, or null when the user refused or cancelled or a step failed. If the path
// names the project itself, w is returned, so a caller must not assume that it got a second
// project.
ProjektInfo* CopyWaveProject(ProjektInfo* w, const std::string& newFileName, int checkSpace, int askRebind,
                             int rebind) {
    if (!w || w->pi_Kind != 1) return nullptr;
    std::string path = newFileName;
    for (;;) {
        std::string own, target = path;
        JoinPath(w->pi_Folder, w->pi_Name, &own);
        // Both names get the same extension before the comparison, so Take.wav and Take.HDP in one
        // folder count as the same project. Then nothing is copied; pending changes are just
        // saved.
        SetFileExtension(&own, ".HDP", 1);
        SetFileExtension(&target, ".HDP", 1);
        if (plat::os::EqualsNoCase(own, target) || plat::os::EqualsNoCase(GetProjektFileName(w), path)) {
            if (w->pi_ChangeCount && !SaveWave(w)) return nullptr;
            return w;
        }
        if (!checkSpace) break;
        const int space = CheckCopySpace(w, &path);
        if (space == 0) return nullptr;
        if (space == 1) break;
    }
    SampleInfo* t = FirstTrackOf(w);
    // Only a one-track project with a file of its own can be copied file by file; all others have
    // their samples copied track by track.
    const bool audioFile = (w->pi_SampleFlags & SF_FILE) && w->pi_Mode == 1 && t && t->si_Extension &&
                           t->si_Extension->se_FileName[0];
    ProjektInfo* copy = audioFile ? CopyAudioFiles(w, path) : CopyThroughRequest(w, path);
    if (!copy) return nullptr;
    if (!KeepRunning) {
        // Cancelled while the samples were copied: the partial copy is not kept open.
        CloseProjekt(copy, 0);
        return nullptr;
    }
    // The copy takes the project's present ranges and markers.
    FreeProjektMarkers(copy);
    // The markers the new project came with were freed just before, so that none appear twice.
    CopyRangeEntries(w, copy, 0, w->pi_Length);
    CopyCursorEntries(w, copy, 0, w->pi_Length, 0, 0, 0);
    copy->pi_RangeInfo = w->pi_RangeInfo;
    for (SampleInfo *a = FirstTrackOf(w), *b = FirstTrackOf(copy); a && b; a = NextOf(a), b = NextOf(b))
        for (int d = 0; d < 3; ++d) {
            b->si_Displays[d].td_VisibleStart = a->si_Displays[d].td_VisibleStart;
            b->si_Displays[d].td_VisibleEnd = a->si_Displays[d].td_VisibleEnd;
        }
    if (!SaveWave(copy)) return nullptr;
    // Objects are rebound only after the copy has been saved, so they never switch to one whose
    // save failed.
    if (KeepRunning && rebind) RebindObjectsToProject(w, copy, 0, askRebind, 0, nullptr);
    CopyProjectAscFile(w, path);
    copy->pi_State &= ~PS_PEAKSPENDING;
    return copy;
}

namespace {
// Writes the spans of a one-track wave project one after another as the wave file
// `file`, through a temporary name beside it: nothing is left when it fails. With
// asHeld the samples are read as they stand, changes still in cache pages included,
// and nothing is written into the project's own file; the rename never goes over a
// file of that name (a save's target is replaced).
bool WriteWaveSpans(ProjektInfo* w, const std::vector<std::pair<int32_t, int32_t>>& spans, const std::string& file,
                    bool asHeld = false, SampleInfo* track = nullptr) {
    // Without a given track only a one-track project is accepted, since just one track is read. On
    // failure errno holds the reason for the caller.
    SampleInfo* src = track ? track : FirstTrackOf(w);
    if (!src || (!track && w->pi_Mode != 1)) return false;
    int64_t total = 0;
    for (const auto& s : spans) total += s.second - s.first;
    std::string folder, name;
    SplitFolderAndName(file, &folder, &name);
    std::string tempName = "~" + name;
    // The temporary's own files (its header and peak files) share its stem.
    const auto stemOf = [](const std::string& n) {
        const size_t dot = n.rfind('.');
        return dot == std::string::npos ? n : n.substr(0, dot);
    };
    // A copy that must leave every file as it was takes a temporary stem no file has,
    // and takes the temporary's own files away again.
    for (int n = 2; asHeld && !plat::os::ListFolderWin(folder, stemOf(tempName) + ".*").empty(); ++n) {
        // After the plain ~ name the prefixes ~2 to ~999 are tried; if files exist for all of
        // them, the write gives up with EEXIST.
        if (n > 999) {
            errno = EEXIST;
            return false;
        }
        tempName = "~" + std::to_string(n) + name;
    }
    const auto removeTemporaries = [&] {
        // Cleaning by pattern is allowed only for asHeld, where the stem was chosen so that no
        // earlier file has it. Otherwise it could delete files that were there before.
        if (!asHeld) return;
        for (const std::string& f : plat::os::ListFolderWin(folder, stemOf(tempName) + ".*"))
            plat::os::DeleteFileWin(folder + f);
    };
    const std::string temp = folder + tempName;
    ProjektRequest r{};
    r.pr_Sample.sr_Length = total;
    // Must agree with FrameBytesOf, because the bytes read are written unchanged. 24-bit samples
    // take 4 bytes a channel and so need a 32-bit target.
    r.pr_Sample.sr_Bits = src->si_Bits <= 8 ? 8 : FrameBytesOf(src) / std::max(1, src->si_Channels) == 2 ? 16 : 32;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | (src->si_Channels == 2 ? SF_STEREO : 0);
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = tempName.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", temp.c_str());
    r.pr_SampleRate = w->pi_SampleRate;
    r.pr_VisibleTracks = 1;
    r.pr_Options = 0x10 | 0x20;
    // Cleared so that an old error is not reported as the reason if the project can't be made.
    errno = 0;
    ProjektInfo* n = CreateProjekt(&r);
    if (!n) {
        // A file that could not be made in full is not left behind.
        const int error = errno;
        DeleteWaveFile(temp, 0);
        removeTemporaries();
        errno = error;
        return false;
    }
    const int32_t fb = FrameBytesOf(src);
    // Pieces of a few megabytes: a long project is never held in memory whole.
    const int64_t piece = std::max<int64_t>(1, (int64_t{4} << 20) / std::max(1, fb));
    std::vector<uint8_t> buf;
    // Counts the frames written over all spans, not the source position, so the spans lie end to
    // end: 100-200 and 500-600 fill frames 0 to 200.
    int64_t at = 0;
    bool ok = true;
    for (const auto& s : spans) {
        for (int64_t from = s.first; ok && from < s.second; from += piece) {
            const int64_t frames = std::min<int64_t>(piece, s.second - from);
            buf.resize(static_cast<size_t>(frames * fb));
            const int64_t bytes = static_cast<int64_t>(buf.size());
            const int read = asHeld ? ReadSampleBytesAsHeld(src, from * fb, buf.data(), bytes)
                                    : ReadSampleBytes(src, from * fb, buf.data(), bytes);
            ok = read && WriteSampleBytes(FirstTrackOf(n), at * fb, buf.data(), bytes);
            at += frames;
        }
        if (!ok) break;
    }
    int error = ok ? 0 : errno;
    // The temporary project is given up before the rename, which a file still held open could
    // block.
    DeleteProjekt(n);
    // For asHeld the rename refuses an existing target, even one that appeared while the samples
    // were being written.
    if (ok && !plat::os::RenameWin(temp, file, !asHeld)) ok = false, error = errno;
    if (!ok) DeleteWaveFile(temp, 0);
    removeTemporaries();
    errno = error;
    return ok;
}
}  // namespace

bool WriteWaveAsItStands(ProjektInfo* w, const std::string& path) {
    // An empty project is refused before any file is made, with EINVAL as the reason for the
    // caller.
    if (!w || w->pi_Length <= 0) {
        errno = EINVAL;
        return false;
    }
    return WriteWaveSpans(w, {{0, w->pi_Length}}, path, true);
}

bool WriteTrackAsItStands(ProjektInfo* w, SampleInfo* track, const std::string& path) {
    bool ofProject = false;
    // The track is only compared with those of the project, so a pointer from elsewhere is turned
    // down without being followed.
    for (SampleInfo* t = w ? FirstTrackOf(w) : nullptr; t; t = NextOf(t)) ofProject = ofProject || t == track;
    if (!ofProject || w->pi_Length <= 0) {
        errno = EINVAL;
        return false;
    }
    return WriteWaveSpans(w, {{0, w->pi_Length}}, path, true, track);
}

ProjektInfo* CopyWaveWindowToFile(ProjektInfo* w, int32_t start, int32_t end, const std::string& path) {
    // The window must hold at least one frame and lie inside the project; the end itself is not
    // included.
    if (!w || start < 0 || end <= start || end > w->pi_Length) return nullptr;
    std::string file = path;
    SetExtensionWAV(&file, 1);
    if (!WriteWaveSpans(w, {{start, end}}, file)) {
        ReportCopyFailure(GetProjektFileName(w), file, errno);
        return nullptr;
    }
    return OpenAudioFileAsProjekt(file);
}

// Writes the used spans as a new wave file and makes all objects of the source play from it.
// Returns 0 for a project without exactly one track, or when the file can't be written or opened;
// the objects are then unchanged.
int SaveUsedSampleParts(ProjektInfo* w, const std::string& path) {
    if (!FirstTrackOf(w) || w->pi_Mode != 1) return 0;
    const auto spans = UsedSpans(w, g_hooks.extraSamples);
    std::string file = path;
    SetExtensionWAV(&file, 1);
    if (!WriteWaveSpans(w, spans, file)) {
        ReportCopyFailure(GetProjektFileName(w), file);
        return 0;
    }
    ProjektInfo* copy = OpenAudioFileAsProjekt(file);
    if (!copy) return 0;
    // Each object keeps its place in the arrangement; its source positions move to
    // where its part lies in the new file.
    auto shiftOf = [&](int32_t pos) {
        int64_t before = 0;
        for (const auto& s : spans) {
            // The distance is the length of the earlier spans minus the start of this one. With
            // spans 100-200 and 500-600, position 550 gives 100 - 500 = -400 and lands at 150. The
            // end counts as inside, so an object starting there is found too.
            if (pos >= s.first && pos <= s.second) return static_cast<int32_t>(before - s.first);
            before += s.second - s.first;
        }
        return 0;
    };
    // The positions are moved before the rebinding, since objects are found by their source still
    // being w. One distance per object is enough because its whole part lies inside a single
    // merged span.
    ForObjectsOf(w, [&](ProjektInfo*, PlayListEntry* o) {
        ShiftObjectSource(o, shiftOf(std::min(o->ple_SourceStart, o->ple_SourceEnd)), copy->pi_Length);
    });
    ReplaceObjectSource(w, copy);
    SaveWave(copy);
    return 1;
}

// --- the complete save --------------------------------------------------------------

int SaveCompleteProjekt(ProjektInfo* v, const std::string& targetIn, int usedOnly, int ask, int saveAtEnd,
                        int skipExisting, int noFreeze) {
    (void)noFreeze;
    // Returns 1 when done and 0 when refused or failed. After a warning about too little space the
    // result is -1 if the user goes on: nothing has been copied, and the caller should ask for a
    // folder again.
    if (!v || v->pi_Kind != 2) return 0;
    const std::string target = WithSlash(targetIn);
    EngineSettings& es = GetEngineSettings();
    DeleteUndoCopies(v, 1, 0);
    if (!plat::os::IsDirectory(target)) CreateFolderPath(target);

    // Disk space.
    const int64_t need = GetProjectDiskSize(v, usedOnly, nullptr);
    const int64_t free = FreeBytes(target);
    const std::string shownFolder = plat::os::ShownFolderOf(target + "\\");
    if (free >= 0 && need + 1000 > free) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      LoadResString(21407, "Warning!\n The free disk space in '%s' is\n%s Bytes, but the project "
                                           "needs\n%s Bytes space on disk!"),
                      shownFolder.c_str(), Grouped(free).c_str(), Grouped(need).c_str());
        return TwoChoiceRequester(text, 120, 21368, nullptr, 0) ? -1 : 0;
    }
    if (free < 0) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      LoadResString(21446, "Warning!\nThe free disk space in '%s' can't be determined, your "
                                           "project needs\n%s Bytes space on disk!"),
                      shownFolder.c_str(), Grouped(need).c_str());
        // Unlike a known shortage, an unknown size lets the save go on in this same call once the
        // user agrees.
        if (!TwoChoiceRequester(text, 21247, 21368, nullptr, 0)) return 0;
    }

    // The copy list and the overwrite question.
    auto qualifies = [&](ProjektInfo* w) {
        // A wave stops qualifying as soon as its objects play the copy, and this is how the copy
        // loop advances.
        if (!(w->pi_SampleFlags & SF_FILE) || !ProjektUsesProjekt(v, w)) return false;
        std::string mapped, own = w->pi_Folder;
        MapCompleteSaveFolder(v, w, target, &mapped);
        return SamePath(&mapped, &own) != 0;
    };
    int32_t count = 0, listed = 0;
    std::string list;
    for (ProjektInfo* w : UsedWaves(v)) {
        if (!qualifies(w)) continue;
        ++count;
        std::string mapped;
        MapCompleteSaveFolder(v, w, target, &mapped);
        const std::string file = mapped + w->pi_Name;
        if (plat::os::FileExistsWin(file) && !(es.Flags3 & 0x1)) {
            // Three names are shown and one line of dots stands for the rest, so five existing
            // files give four lines.
            if (listed < 3) list += file + "\n";
            else if (listed == 3) list += "...\n";
            ++listed;
        }
    }
    if (listed && ask && !(es.Flags3 & 0x1)) {
        char text[2048];
        std::snprintf(text, sizeof text,
                      LoadResString(1017, "Following files already exists:\n%sWould you like to overwrite them?"),
                      list.c_str());
        if (!AskOverwrite(text)) return 0;
    }
    const std::string ownTarget = target + v->pi_Name;
    // The flag is tested again because the answer to the first question may have set it; the user
    // is then not asked a second time.
    if (ask && !(es.Flags3 & 0x1) && plat::os::FileExistsWin(ownTarget)) {
        char text[1024];
        std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), ownTarget.c_str());
        if (!AskOverwrite(text)) return 0;
    }

    // Memory and MIDI projects are written, not copied.
    for (ProjektInfo* w : UsedWaves(v)) {
        // This is an equality test: only a memory project with no other sample flag is handled
        // here.
        if (w->pi_SampleFlags == SF_RAM) {
            std::string mapped;
            MapCompleteSaveFolder(v, w, target, &mapped);
            std::string path = mapped + w->pi_Name;
            // A memory project is not copied but saved itself under its new folder and name, so
            // its objects need no rebinding. A result of 0 means that the path got a new name,
            // which the project has to take over.
            if (!UniqueCopyName(v, w, &path, 0)) {
                std::string folder, name;
                SplitFolderAndName(path, &folder, &name);
                std::snprintf(w->pi_Name, sizeof w->pi_Name, "%s", name.c_str());
            }
            std::snprintf(w->pi_Folder, sizeof w->pi_Folder, "%s", mapped.c_str());
            SaveWave(w);
        } else if (w->pi_SampleFlags & SF_MIDI) {
            // MIDI goes straight into the target without a mapped subfolder, and is written only
            // when an export hook is set.
            std::string path = target + w->pi_Name;
            UniqueCopyName(v, w, &path, 0);
            if (g_hooks.exportMidi) g_hooks.exportMidi(w, path);
        }
    }

    // The copies, one pass each.
    KeepRunning = 1;
    for (int32_t pass = 0; pass < count; ++pass) {
        ProjektInfo* w = nullptr;
        // The list is built again on each pass, because the previous copy took its wave out of
        // use. The first one that still qualifies is next, and the pass count keeps the loop
        // finite even if a wave stays in use.
        for (ProjektInfo* c : UsedWaves(v))
            if (qualifies(c)) {
                w = c;
                break;
            }
        if (!w) break;
        StartProgress(0, count, 0, 0, 0);
        SetProgress(pass, 1);
        std::string mapped;
        MapCompleteSaveFolder(v, w, target, &mapped);
        std::string path = mapped + w->pi_Name;
        // Two waves of the same name from different folders may meet in one target; the second
        // then gets a numbered name.
        UniqueCopyName(v, w, &path, 0);
        w->pi_State &= ~0x20000u;
        std::string audio = path;
        SampleInfo* t = FirstTrackOf(w);
        // The file on disk has the extension of the original audio file, so the test for an
        // existing copy has to look for that name.
        if (t && t->si_Extension) SetFileExtension(&audio, GetExtension(t->si_Extension->se_FileName).c_str(), 1);
        bool copied = true;
        if (!(skipExisting && plat::os::FileExistsWin(audio))) {
            // The whole wave is copied when all samples are wanted, and also for read-only reader
            // files and MIDI, even if only the used parts were asked for.
            const bool whole = !usedOnly || (t && (t->si_Flags & SF_READER) && (w->pi_Flags & PF_READONLY)) ||
                               (w->pi_SampleFlags & SF_MIDI);
            copied = whole ? CopyWaveProject(w, path, 0, 0, 1) != nullptr : SaveUsedSampleParts(w, path) != 0;
        } else if (ProjektInfo* existing = OpenAudioFileAsProjekt(audio)) {
            // A file already in the target is used as the copy: the objects are rebound to it and
            // no samples are written.
            ReplaceObjectSource(w, existing);
        }
        EndProgress();
        if (!copied) {
            // The objects still play the original: the save cannot be complete.
            return 0;
        }
        w->pi_State &= ~PS_TEMPORARY;
        CloseProjekt(w, 0);
        if (!KeepRunning) break;
    }

    // The project's own folder moves.
    if (std::string* last = static_cast<std::string*>(v->pi_LastFolder)) {
        const std::string was = WithSlash(v->pi_Folder), lastFolder = WithSlash(*last);
        if (plat::os::EqualsNoCase(lastFolder, was)) *last = target;
        else if (StartsWithNoCase(lastFolder, was)) *last = target + lastFolder.substr(was.size());
    }
    // The old path has to be built before pi_Folder is overwritten below, as it is needed to copy
    // the ASC file at the end.
    const std::string oldAsc = [&] {
        std::string p;
        JoinPath(v->pi_Folder, v->pi_Name, &p);
        SetExtensionASC(&p, 1);
        return p;
    }();
    std::snprintf(v->pi_Folder, sizeof v->pi_Folder, "%s", target.c_str());
    // Without the final save the project only has its new folder in memory; its change count stays
    // and the ASC file is not copied.
    if (!saveAtEnd) return 1;
    std::string own;
    JoinPath(v->pi_Folder, v->pi_Name, &own);
    const int saved = g_hooks.saveVirtualProject ? g_hooks.saveVirtualProject(v) : SaveProjectFileAt(v, own);
    if (!saved) return 0;
    // Cleared only after a successful save, so a failed one leaves the project marked as changed.
    v->pi_ChangeCount = 0;
    std::string newAsc = target + v->pi_Name;
    SetExtensionASC(&newAsc, 1);
    if (plat::os::FileExistsWin(oldAsc) && !plat::os::EqualsNoCase(oldAsc, newAsc)) plat::os::CopyFileWin(oldAsc, newAsc);
    ActivateProjekt(v, 0);
    return 1;
}

// Asks for the options and a folder and runs the save, asking for the folder again as long as it
// returns -1. Without a folder hook nothing is saved.
void SaveCompleteProjektIn(ProjektInfo* v) {
    if (!v) return;
    // Playback is stopped first, since the save rebinds objects and closes wave projects that may
    // be playing.
    if (g_hooks.isPlaying && g_hooks.isPlaying() && g_hooks.stopPlay) g_hooks.stopPlay();
    EngineSettings& es = GetEngineSettings();
    int usedOnly = (es.Flags6 & 0x20000) ? 1 : 0;
    if (g_hooks.optionsDialog) {
        // The dialog gets the size with the unused samples left out and the difference to the full
        // size, which is never passed as negative.
        const int64_t used = GetProjectDiskSize(v, 1, nullptr), all = GetProjectDiskSize(v, 0, nullptr);
        if (g_hooks.optionsDialog(v, &usedOnly, used, all > used ? all - used : 0) != 1) return;
    }
    // The choice is stored before a folder is picked, so it is the default next time even if the
    // user cancels there.
    es.Flags6 = usedOnly ? (es.Flags6 | 0x20000) : (es.Flags6 & ~0x20000u);
    char size[64], text[256];
    FormatByteSize(GetProjectDiskSize(v, usedOnly, nullptr), size, sizeof size);
    std::snprintf(text, sizeof text, "%s: %s", LoadResString(1046, "Project"), size);
    for (;;) {
        std::string folder = g_hooks.folderForKind ? g_hooks.folderForKind(42) : std::string();
        if (!g_hooks.browseForFolder ||
            !g_hooks.browseForFolder(LoadResString(1032, "Save complete project in..."), text, &folder))
            break;
        if (g_hooks.rememberFolder) g_hooks.rememberFolder(42, folder);
        if (!plat::os::PathExists(folder)) {
            char q[1024];
            std::snprintf(q, sizeof q, LoadResString(166, "Directory \n%s \ndoes not exist! \nCreate it now?"),
                          folder.c_str());
            // Declining to create the folder ends the whole command; the folder is not asked for
            // again.
            if (!TwoChoiceRequester(q, 167, 21368, nullptr, 0)) break;
            if (!CreateFolderPath(folder)) {
                std::snprintf(q, sizeof q, LoadResString(168, "Can't create Directory \n%s !\n"), folder.c_str());
                ShowMessage(q, MB_OK | MB_ICONSTOP);
                break;
            }
        } else if (!plat::os::IsDirectory(folder)) {
            break;
        }
        if (SaveCompleteProjekt(v, folder, usedOnly, 1, 1, 0, 0) != -1) break;
    }
    // Reached by every way out of the loop, so the view is redrawn after a cancelled or failed
    // save too.
    if (GetOneTrackViewHooks().redraw) GetOneTrackViewHooks().redraw(v);
}
