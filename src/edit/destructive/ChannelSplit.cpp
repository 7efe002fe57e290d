// Channel split and join between interleaved stereo and mono wave projects.
#include "edit/destructive/ChannelSplit.h"

#include <algorithm>
#include <cstdio>

#include "audio/play/PlayControl.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/DiskSpace.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/Broadcast.h"

namespace {

// The file kinds whose remembered folders the new projects go to.
constexpr int kSplitFileKind = 27, kJoinFileKind = 28;
// How the objects of a virtual split take over the old object: everything, their
// own source kept.
constexpr uint32_t kSplitCopyOptions = 0x8204004;

// The extension is cut by its own length, dot included, so "Take.HDP" gives "Take" and a name
// without an extension comes back whole.
std::string BaseName(const ProjektInfo* pi) {
    std::string n = pi->pi_Name;
    const std::string ext = GetExtension(n);
    return n.substr(0, n.size() - ext.size());
}

// The name itself while no open project has it, else stem<counter>.<HDP|RAP>.
std::string NumberedWhileOpen(const std::string& name, const std::string& stem, const std::string& folder, bool ram) {
    // Only open projects are looked at here; files on disk are tested by ExistingTargetFile. With
    // "Take_Left.WAV" open, the next candidate is "Take_Left1.HDP", or "Take_Left1.RAP" for a RAM
    // project, so a numbered name can carry another extension than the plain one.
    if (!FindProjekt(name.c_str(), 1, 0, folder.c_str())) return name;
    for (int i = 1; i < 100000; ++i) {
        const std::string c = stem + std::to_string(i) + (ram ? ".RAP" : ".HDP");
        if (!FindProjekt(c.c_str(), 1, 0, folder.c_str())) return c;
    }
    // After 99999 taken numbers the plain name is returned although a project of that name is
    // open.
    return name;
}

// The kind flags of a new mono (split) or stereo (join) sample.
uint32_t NewKindFlags(SampleInfo* like, bool stereo, bool ram) {
    // The source's storage and layout bits are dropped before the new ones are set, so a RAM copy
    // of a file sample does not carry both storage kinds. SF_EXISTS and all bits from 0x800000 up
    // are dropped too.
    uint32_t f = like->si_Flags & ~(0x1u | 0x2u | 0x80u | 0x100u) & 0x7FFFFFu & ~static_cast<uint32_t>(SF_EXISTS);
    const uint32_t storage = ram ? SF_RAM : SF_FILE;
    if (stereo) return f | 0x80u | storage;
    return (f & ~0x40u) | 0x40u | storage;
}

// The request of a new one-track project like `like`; the strings must outlive it.
ProjektRequest NewRequest(ProjektInfo* like, const std::string& folder, const std::string& name, int64_t length,
                          uint32_t flags, int32_t show) {
    // The first track is used without a test, so the project must have one; the callers in this
    // file check that before they get here. Bit depth comes from that track, rate, tempo and
    // resolution from the project.
    SampleInfo* t = HeadOf<SampleInfo>(&like->pi_TrackList);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = length;
    r.pr_Sample.sr_Bits = t->si_Bits;
    r.pr_Sample.sr_Flags = flags;
    // One track also for a stereo product: its two channels lie interleaved in that track, and the
    // caller sets si_Channels to 2 once the project is open.
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = like->pi_SampleRate;
    r.pr_Tempo = like->pi_Tempo;
    r.pr_Resolution = like->pi_Resolution;
    r.pr_VisibleTracks = 1;
    r.pr_RequestWord = show;
    return r;
}

// Opens a one-track project with the format of an existing one. The request points into the
// caller's folder and name strings, which live through the call. The result is null when the
// project could not be opened, and the callers test for that.
ProjektInfo* NewProject(ProjektInfo* like, const std::string& folder, const std::string& name, int64_t length,
                        uint32_t flags, int32_t show) {
    ProjektRequest r = NewRequest(like, folder, name, length, flags, show);
    return OpenRequestedProject(&r);
}

// The free-space test before the new files are written (`factor` files of this
// size). "Other Directory" asks for another name and tests again; false when the
// user cancels.
bool EnsureDiskRoom(ProjektInfo* like, std::string* folder, std::string* name, int64_t length, uint32_t flags,
                    int factor, bool ram) {
    // Each round builds the request anew, because the folder and name may have changed in the
    // dialog. Both are changed in place, so the caller must create its project from them
    // afterwards and not from copies taken before.
    for (;;) {
        ProjektRequest r = NewRequest(like, *folder, *name, length, flags, 0);
        const int answer = CheckDiskSpace(nullptr, &r, factor, 1);
        if (answer == 1) return true;
        if (answer == 0) return false;
        if (!SelectFileRequester(21271, folder, name, 21265)) return false;
        // The dialog may return any extension; a hard-disk project has to be .HDP again before the
        // next test.
        if (!ram) SetFileExtension(name, ".HDP", 1);
    }
}

// A hard-disk product carries the source's Broadcast Wave data and one more
// coding-history line saying how it was made. Its wave file takes them in its bext
// chunk whenever the file is finished, also when the program ends with the
// project still open.
void AddProductHistory(ProjektInfo* from, ProjektInfo* to, const char* line) {
    SampleInfo* t = HeadOf<SampleInfo>(&to->pi_TrackList);
    // The two low flag bits tell the storage kind. A RAM project gets no history.
    if (!t || (t->si_Flags & 3) == SF_RAM) return;
    CopyBwfInfo(from, to);
    if (!t->si_Extension) return;
    // The text is read after the copy from the source, so the new line is added behind the history
    // already there. It is copied into a string first because SetCodingHistory replaces the text
    // it came from.
    const std::string history = t->si_Extension->se_CodingHistory ? t->si_Extension->se_CodingHistory : "";
    SetCodingHistory(t, (history + line).c_str(), 0);
    t->si_TrackFlags2 |= TF2_BWF;
    to->pi_State |= PS_WRITECHUNKS;
}

// The format must begin with two %c, which take the carriage return and line feed that part this
// line from the history before it, then take rate and bits, and hold a %s only when channels is
// given. 44100, 16 and "Stereo" give a line starting "PCM 44100Hz 16Bit Stereo". Text beyond 159
// characters is cut.
std::string HistoryLine(const char* format, int32_t rate, int32_t bits, const char* channels) {
    char line[160];
    if (channels) std::snprintf(line, sizeof line, format, '\r', '\n', rate, bits, channels);
    else std::snprintf(line, sizeof line, format, '\r', '\n', rate, bits);
    return line;
}

// Last step for a new project, run after its samples are completely written because the peaks are
// calculated from them. The change count goes up before the save hook is called. Both hooks may be
// empty.
void Finish(ProjektInfo* p) {
    p->pi_Named = 1;
    p->pi_ChangeCount++;
    CalcAllCoarsePeaks(p, 0, 0, 0);
    if (auto f = GetObjectEditHooks().updateProjectCaption) f(p);
    if (auto f = GetAudioFileHooks().saveWaveProjectIfModified) f(p);
}

// The file a new project of that name would write when it exists already (a
// hard-disk project writes its wave file), else "".
std::string ExistingTargetFile(const std::string& folder, const std::string& name) {
    // For "Take_Left.HDP" the project file is tested first and then "Take_Left.WAV", so a lone
    // wave file also counts as taken. The path returned is that of the file found, which is what
    // the overwrite question shows.
    std::string path;
    JoinPath(folder, name, &path);
    if (plat::os::FileExistsWin(path)) return path;
    if (plat::os::EqualsNoCase(GetExtension(path), ".HDP")) {
        SetFileExtension(&path, ".WAV", 1);
        if (plat::os::FileExistsWin(path)) return path;
    }
    return std::string();
}

// The name itself while no file of it exists in the folder, else stem<counter>.ext.
std::string UnusedFileName(const std::string& folder, const std::string& name) {
    if (ExistingTargetFile(folder, name).empty()) return name;
    const std::string ext = GetExtension(name), stem = name.substr(0, name.size() - ext.size());
    // The number goes directly behind the stem: when "Take_Left.WAV" is taken, "Take_Left1.WAV" is
    // tried next. If all numbers are taken the first name is returned, and the caller's overwrite
    // question has to deal with it.
    for (int i = 1; i < 100000; ++i) {
        const std::string c = stem + std::to_string(i) + ext;
        if (ExistingTargetFile(folder, c).empty()) return c;
    }
    return name;
}

// Turns abort polling on while samples are copied. The destructor leaves KeepRunning alone, so the
// caller can still see after the scope whether the copy was cancelled; it must then set the flag
// back to 1 itself.
struct CreatingScope {
    CreatingScope() {
        AbortPolling = 1;
        KeepRunning = 1;
        AbortWarningKind = 0;
    }
    ~CreatingScope() { AbortPolling = 0; }
};

// Splits the frames start to end of a stereo wave project into two new mono projects and leaves
// the source unchanged. Names are settled first, then disk space, then both projects are created
// and filled. On refusal, failure or cancel the result is 0, new projects are closed again and
// left and right are not written.
int SplitWave(ProjektInfo* pi, int32_t start, int32_t end, int32_t hidden, int32_t ask, int32_t ram,
              ProjektInfo** left, ProjektInfo** right) {
    SampleInfo* src = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!src || src->si_Channels != 2) {
        ShowMessage("Cannot split Channels in a mono project!", 0);
        return 0;
    }
    // start is clamped first because it is the lower limit for end. With a length of 1000, the
    // range 900 to 1500 becomes 900 to 1000, that is 100 frames; a range lying wholly behind the
    // end becomes empty and gives 0.
    start = std::clamp(start, 0, pi->pi_Length);
    end = std::clamp(end, start, pi->pi_Length);
    if (end <= start) return 0;
    const bool r = ram != 0 || (src->si_Flags & 3) == SF_RAM;
    std::string folder = NewFileFolder(kSplitFileKind, pi);
    std::string ln = SplitTargetName(pi, false, r), rn = SplitTargetName(pi, true, r);
    // The right channel's dialog starts in the folder chosen for the left; each
    // channel goes where its own dialog said. Files that exist already are
    // overwritten only when the user says so; otherwise the names are asked again.
    std::string rf = folder;
    // From the second round on asking is true, so even a call with ask 0 shows the dialogs once
    // the user has declined to overwrite existing files.
    for (bool asking = ask != 0;; asking = true) {
        if (asking) {
            if (r) {
                SetFileExtension(&ln, ".RAP", 1);
                SetFileExtension(&rn, ".RAP", 1);
            } else {
                // The dialogs show the wave file the user will find on disk; the project names are
                // made from the answer further down.
                SetFileExtension(&ln, ".WAV", 1);
                SetFileExtension(&rn, ".WAV", 1);
                ln = UnusedFileName(folder, ln);
            }
            if (!SelectFileRequester(632, &folder, &ln, r ? 21263 : 21265)) return 0;
            rf = folder;
            if (!SelectFileRequester(633, &rf, &rn, r ? 21263 : 21265)) return 0;
            RememberNewFileFolder(kSplitFileKind, pi, folder);
        }
        // Needed without a dialog too, since SplitTargetName proposes .WAV. With .HDP in place,
        // ExistingTargetFile tests both the project and its wave file.
        const char* extension = r ? ".RAP" : ".HDP";
        SetFileExtension(&ln, extension, 1);
        SetFileExtension(&rn, extension, 1);
        std::string existing;
        for (const std::string& f : {ExistingTargetFile(folder, ln), ExistingTargetFile(rf, rn)})
            if (!f.empty()) existing += f + "\n";
        if (existing.empty()) break;
        std::string text = LoadResString(1017, "Following files already exists:\n%sWould you like to overwrite them?");
        // The list is put in by replacing the placeholder rather than by a printf call, so its
        // length is not limited and a percent sign in a path stays plain text.
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, existing);
        if (TwoChoiceRequester(text, 333, 21368, nullptr, 0)) break;
    }
    const uint32_t flags = NewKindFlags(src, false, r);
    // Both files at once: twice the length of one.
    const std::string asked = folder;
    if (!EnsureDiskRoom(pi, &folder, &ln, end - start, flags, 2, r)) return 0;
    // The right channel follows the left into another folder chosen there.
    if (rf == asked) rf = folder;
    ProjektInfo* l = NewProject(pi, folder, ln, end - start, flags, !hidden);
    // The right project is tried only when the left one opened, so on failure there is at most the
    // left one to close.
    ProjektInfo* rp = l ? NewProject(pi, rf, rn, end - start, flags, !hidden) : nullptr;
    if (!l || !rp) {
        if (l) CloseProjekt(l, 0);
        return 0;
    }
    {
        CreatingScope scope;
        SplitStereoSample(src, HeadOf<SampleInfo>(&l->pi_TrackList), HeadOf<SampleInfo>(&rp->pi_TrackList), start, 0,
                          end - start);
    }
    // KeepRunning has outlived the scope and is 0 after a cancel. It is set back so that the
    // cancel ends with this call, and both partly written projects are closed.
    if (!KeepRunning) {
        KeepRunning = 1;
        CloseProjekt(l, 0);
        CloseProjekt(rp, 0);
        return 0;
    }
    // The line names the format of the source, not of the product, and so is the same for both
    // channels.
    const std::string line = HistoryLine("%c%cPCM %dHz %dBit %s - Qorvane", pi->pi_SampleRate, src->si_Bits,
                                         src->si_Channels > 1 ? "Stereo" : "Mono");
    AddProductHistory(pi, l, line.c_str());
    AddProductHistory(pi, rp, line.c_str());
    Finish(l);
    Finish(rp);
    if (left) *left = l;
    if (right) *right = rp;
    return 1;
}

}  // namespace

// "Take.HDP" gives "Take_Right.WAV" for the right channel, or "Take_Right1.HDP" when the first is
// open. As the extension depends on the way taken, SplitWave sets it again before using the name.
std::string SplitTargetName(ProjektInfo* pi, bool right, bool ram) {
    const std::string stem = BaseName(pi) + (right ? "_Right" : "_Left");
    return NumberedWhileOpen(stem + ".WAV", stem, NewFileFolder(kSplitFileKind, pi), ram);
}

// Undoes the naming of a split: "Take_Left.HDP" leads to "Take.HDP", and to "Take1.HDP" while that
// one is open.
std::string JoinTargetName(ProjektInfo* left, bool ram) {
    std::string stem = BaseName(left);
    for (const char* cut : {"_Left", "_Right"}) {
        // The mark is taken out wherever it first occurs, not only at the end, so "Take_Left1"
        // becomes "Take1".
        const size_t at = stem.find(cut);
        if (at != std::string::npos) stem.erase(at, std::string(cut).size());
    }
    const std::string ext = ram ? ".RAP" : ".HDP";
    const std::string folder = NewFileFolder(kJoinFileKind, left);
    if (!FindProjekt((stem + ext).c_str(), 1, 0, folder.c_str())) return stem + ext;
    return NumberedWhileOpen(stem + ext, stem, folder, ram);
}

// Takes an interleaved sample apart, left value first. start and frames count stereo frames,
// target counts values of the mono samples. Nothing is returned: a cancel shows only in
// KeepRunning, and the frames written until then stay.
void SplitStereoSample(SampleInfo* s, SampleInfo* l, SampleInfo* r, int64_t start, int64_t target, int64_t frames) {
    if (!s || !l || !r || frames <= 0) return;
    const int32_t w = s->si_ElementBytes;
    // Positions in the interleaved sample count single values, so frame 100 begins at value 200,
    // with its right value at 201.
    VPointer* rd = CreateVPointer(s, 2 * start, VP_READ, w, "SplitStereoSample", __LINE__, 0);
    // Each pointer is created only when the one before it exists, so testing rw alone proves that
    // all three do.
    VPointer* lw = rd ? CreateVPointer(l, target, VP_WRITE | VP_PEAKS, w, "SplitStereoSample", __LINE__, 0) : nullptr;
    VPointer* rw = lw ? CreateVPointer(r, target, VP_WRITE | VP_PEAKS, w, "SplitStereoSample", __LINE__, 0) : nullptr;
    if (rw) {
        // Progress follows the read position in values: start 100 with 50 frames runs from 200 to
        // 300.
        StartProgressForPointer(reinterpret_cast<ProgressPart*>(&rd->vp_ProgressFrom), static_cast<int32_t>(2 * start),
                                static_cast<int32_t>(2 * (start + frames)), 21305, 1, 1, 0);
        for (int64_t k = 0; k < frames && KeepRunning; ++k) {
            // Each read moves the pointer on by one value, so the order of these two lines decides
            // which channel goes where.
            WritePointerValue(lw, ReadPointerValue(rd));
            WritePointerValue(rw, ReadPointerValue(rd));
        }
    }
    for (VPointer* p : {rw, lw, rd})
        if (p) FreePointer(p, "SplitStereoSample", __LINE__);
}

// Interleaves l from position a and r from position b into s from its beginning. lc and rc are the
// values available on each side; the longer one sets the length and the other is filled with
// silence. One count may be zero or negative, which makes that channel silent throughout.
void JoinMonoSamples(SampleInfo* l, SampleInfo* r, SampleInfo* s, int64_t a, int64_t b, int64_t lc, int64_t rc) {
    if (!l || !r || !s || (lc < 1 && rc < 1)) return;
    // The element size of l is used for all three pointers, so the samples must share one format;
    // JoinMonoProjects refuses different bit depths beforehand.
    const int32_t w = l->si_ElementBytes;
    VPointer* lr = CreateVPointer(l, a, VP_READ, w, "JoinMonoSamples", __LINE__, 1);
    VPointer* rr = CreateVPointer(r, b, VP_READ, w, "JoinMonoSamples", __LINE__, 1);
    VPointer* sw = CreateVPointer(s, 0, VP_WRITE | VP_PEAKS, w, "JoinMonoSamples", __LINE__, 0);
    if (lr && rr && sw) {
        const int64_t m = std::max(lc, rc);
        StartProgressForPointer(reinterpret_cast<ProgressPart*>(&sw->vp_ProgressFrom), 0, static_cast<int32_t>(2 * m),
                                21305, 1, 1, 0);
        for (int64_t k = 0; k < m && KeepRunning; ++k) {
            // With lc 3 and rc 5, five frames are written, and the left value of the last two is
            // 0. A side that has run out is no longer read, but its zero must be written to keep
            // the channels in step.
            WritePointerValue(sw, k < lc ? ReadPointerValue(lr) : 0.0f);
            WritePointerValue(sw, k < rc ? ReadPointerValue(rr) : 0.0f);
        }
    }
    for (VPointer* p : {sw, rr, lr})
        if (p) FreePointer(p, "JoinMonoSamples", __LINE__);
}

// A wave project goes straight to SplitWave. In a virtual project the object's own source window
// is split instead, so start, end, hidden, ask and ram have no effect there. One object is handled
// per call; without a suitable one the result is 0.
int SplitStereoProject(ProjektInfo* pi, int32_t start, int32_t end, int32_t hidden, int32_t ask, int32_t ram,
                       ProjektInfo** left, ProjektInfo** right) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1) return SplitWave(pi, start, end, hidden, ask, ram, left, right);
    // A virtual project: the first selected object whose source is not memory-only.
    int32_t trackIndex = 0;
    SampleInfo* track = nullptr;
    PlayListEntry* o = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !o; t = NextOf(t), ++trackIndex)
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT && (e->ple_Flags & PLE_SELECTED) && e->ple_Source &&
                !(e->ple_Source->pi_SampleFlags & (0x8u | 0x8000u))) {
                o = e, track = t;
                break;
            }
    if (!o) return 0;
    // The loop step counts once more after the track was found: an object on the first track
    // leaves the loop with 1, and its index is 0.
    --trackIndex;
    ProjektInfo* src = o->ple_Source;
    SampleInfo* first = HeadOf<SampleInfo>(&src->pi_TrackList);
    ProjektInfo *l = nullptr, *r = nullptr;
    // The new projects stay hidden and are made without dialogs unless files of their names exist.
    // They are RAM projects when the source is one.
    if (!SplitWave(src, o->ple_SourceStart, o->ple_SourceEnd, 1, 0, first && (first->si_Flags & 3) == SF_RAM, &l, &r))
        return 0;
    // Each new object plays the whole of its new project.
    for (ProjektInfo* p : {l, r}) {
        p->pi_RangeInfo.ri_Left = 0;
        p->pi_RangeInfo.ri_Right = p->pi_Length;
    }
    // Neither insert call is given the project to play, so it is made the current one just before
    // each of them. The left channel goes to the old object's track, the right one to the track
    // after it, both at the old start time.
    GI->gi_CurrentProject = l;
    PlayListEntry* a = InsertWaveObject(pi, o->ple_StartZeit, trackIndex, 0xC0C0C0, 0xC0C0C0,
                                        (pi->pi_Flags & 0x80) ? 4 : 0, "", 0, nullptr, 1, 0);
    GI->gi_CurrentProject = r;
    PlayListEntry* b =
        InsertWaveObjectOnTrack(pi, o->ple_StartZeit, trackIndex + 1, 0xC0C0C0, 0xC0C0C0, 0, "", 0, 0, nullptr);
    if (!a || !b) {
        // Nothing of the split stays: the object made first goes, and so do the
        // two new projects.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e;) {
                // The successor is fetched first because the entry may be deleted in the next
                // line.
                PlayListEntry* next = NextOf(e);
                if (e == a || e == b) DeleteTrackObject(t, e);
                e = next;
            }
        // (The track insertion has said why.)
        CloseProjekt(l, 0);
        CloseProjekt(r, 0);
        return 0;
    }
    const int32_t group = FindFreeGroupId();
    std::string name = o->ple_Name ? o->ple_Name : "";
    // The folder is cut before the extension, so that a dot in a folder name does not count:
    // "D:\v1.2\Solo.wav" becomes "Solo", and the objects are called "Solo_Left" and "Solo_Right".
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    for (PlayListEntry* e : {a, b}) {
        // Every property of the old object (volume, fades and their curves, effects,
        // flags, colours, stretch ...); each keeps its own source and the window into
        // it that it was inserted with.
        const int32_t window[5] = {e->ple_SourceStart, e->ple_SourceEnd, e->ple_StartZeit, e->ple_EndZeit,
                                   e->ple_EndZeit2};
        CopyObjectAttributes(pi, e, o, kSplitCopyOptions, nullptr);
        e->ple_SourceStart = window[0];
        e->ple_SourceEnd = window[1];
        e->ple_StartZeit = window[2];
        e->ple_EndZeit = window[3];
        e->ple_EndZeit2 = window[4];
        // The geometry is brought up to date only after the window is restored, otherwise it would
        // be worked out from the old object's positions.
        UpdateObjectGeometry(e, 0x33, 0x20000);
        // The old object's group number is kept here, while both new objects share a fresh group.
        e->ple_Half2 = o->ple_Group;
        e->ple_Group = static_cast<uint16_t>(group);
        const std::string n = (name + (e == a ? "_Left" : "_Right")).substr(0, 128);
        SetObjectName(e, n.c_str());
    }
    // The two ends of the signed 16-bit range, hard left and hard right. They are set after the
    // attribute copy, which would otherwise put the old object's pan in their place.
    a->ple_Pan = -32768;
    b->ple_Pan = 32767;
    // The old object may go only now: its start, name, group and attributes were read up to this
    // point.
    DeleteTrackObject(track, o);
    CreateUndoProjekt(pi, 552, 0, 0);
    ActivateProjekt(pi, 0);
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
    NotifyObjectChanged(pi, nullptr, 1);
    if (left) *left = l;
    if (right) *right = r;
    return 1;
}

// Joins two mono wave projects into a new stereo one of c frames, reading the left from a and the
// right from b. Rate, tempo and resolution come from the left project. After success either source
// may have been closed, so the caller must not use lp or rp again without checking; on 0 both are
// still open.
int JoinMonoProjects(ProjektInfo* lp, ProjektInfo* rp, int32_t a, int32_t b, int32_t c, int32_t hidden, int32_t ask,
                     int32_t ram, ProjektInfo** out) {
    if (!lp || !rp || lp->pi_Kind != 1 || rp->pi_Kind != 1 || c <= 0) return 0;
    SampleInfo* lt = HeadOf<SampleInfo>(&lp->pi_TrackList);
    SampleInfo* rt = HeadOf<SampleInfo>(&rp->pi_TrackList);
    if (!lt || !rt) return 0;
    StopPlay(1);
    if (lt->si_Bits != rt->si_Bits) {
        ShowMessageRes(21290, 0);
        return 0;
    }
    const bool r = ram != 0 || (lt->si_Flags & 3) == SF_RAM;
    std::string folder = NewFileFolder(kJoinFileKind, lp), name = JoinTargetName(lp, r);
    if (ask) {
        // The dialog proposes the wave file (made unique in the folder) or the RAM
        // project; a hard-disk project is named .HDP after it.
        SetFileExtension(&name, r ? ".RAP" : ".WAV", 1);
        if (!r) name = UnusedFileName(folder, name);
        if (!SelectFileRequester(21293, &folder, &name, r ? 21263 : 21265)) return 0;
        SetFileExtension(&name, r ? ".RAP" : ".HDP", 1);
        RememberNewFileFolder(kJoinFileKind, lp, folder);
        const std::string full = ExistingTargetFile(folder, name);
        if (!full.empty()) {
            std::string text = LoadResString(607, "The project\n%s\nalready exists!");
            const size_t at = text.find("%s");
            if (at != std::string::npos) text.replace(at, 2, full);
            if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return 0;
        }
    }
    const uint32_t flags = NewKindFlags(lt, true, r);
    if (!EnsureDiskRoom(lp, &folder, &name, c, flags, 1, r)) return 0;
    ProjektInfo* s = NewProject(lp, folder, name, c, flags, !hidden);
    if (!s) return 0;
    SampleInfo* st = HeadOf<SampleInfo>(&s->pi_TrackList);
    // Set before the samples are written, because the request could only ask for one track, not
    // for two channels.
    if (st) st->si_Channels = 2;
    if (lt->si_Channels == 1) {
        CreatingScope scope;
        // Each side supplies at most what lies behind its start. With c 1000, a left length of 800
        // and a 100, the left gives 700 values and JoinMonoSamples fills the other 300 with zeros.
        JoinMonoSamples(lt, rt, st, a, b, std::min<int64_t>(c, lp->pi_Length - a), std::min<int64_t>(c, rp->pi_Length - b));
    }
    if (!KeepRunning) {
        KeepRunning = 1;
        CloseProjekt(s, 0);
        return 0;
    }
    AddProductHistory(lp, s, HistoryLine("%c%cPCM %dHz %dBit 2 Mono Waves - Qorvane", lp->pi_SampleRate, lt->si_Bits,
                                         nullptr).c_str());
    Finish(s);
    // The sources are closed last, since the history line and the Broadcast data are still taken
    // from the left one. A project with a locked sample stays open.
    if (!AnySampleLocked(lp)) CloseProjekt(lp, 0);
    if (!AnySampleLocked(rp)) CloseProjekt(rp, 0);
    if (out) *out = s;
    return 1;
}

// Writes every mono value to both channels. a counts values of m and b counts frames of s, so
// writing begins at value 2 * b: frame 10 is values 20 and 21. A target without any size is left
// alone.
void DuplicateMonoSample(SampleInfo* m, SampleInfo* s, int64_t a, int64_t b, int64_t n) {
    if (!m || !s || n <= 0 || s->si_Size <= 0) return;
    const int32_t w = m->si_ElementBytes;
    VPointer* rd = CreateVPointer(m, a, VP_READ, w, "DuplicateMonoSample", __LINE__, 0);
    VPointer* wr = rd ? CreateVPointer(s, 2 * b, VP_WRITE | VP_PEAKS, w, "DuplicateMonoSample", __LINE__, 0) : nullptr;
    if (wr) {
        StartProgressForPointer(reinterpret_cast<ProgressPart*>(&rd->vp_ProgressFrom), static_cast<int32_t>(a),
                                static_cast<int32_t>(a + n), 21305, 1, 1, 0);
        for (int64_t k = 0; k < n && KeepRunning; ++k) {
            // The value is read once and kept, because a second read would already deliver the
            // next frame.
            const float v = ReadPointerValue(rd);
            WritePointerValue(wr, v);
            WritePointerValue(wr, v);
        }
    }
    for (VPointer* p : {wr, rd})
        if (p) FreePointer(p, "DuplicateMonoSample", __LINE__);
}

// Works like SplitTargetName, but numbered names of hard-disk projects keep .WAV: after
// "Take_Stereo.WAV" comes "Take_Stereo1.WAV", in RAM "Take_Stereo1.RAP".
std::string StereoTargetName(ProjektInfo* pi, bool ram) {
    const std::string stem = BaseName(pi) + "_Stereo";
    const std::string name = stem + ".WAV";
    const std::string folder = NewFileFolder(kJoinFileKind, pi);
    if (!FindProjekt(name.c_str(), 1, 0, folder.c_str())) return name;
    for (int i = 1; i < 100000; ++i) {
        const std::string c = stem + std::to_string(i) + (ram ? ".RAP" : ".WAV");
        if (!FindProjekt(c.c_str(), 1, 0, folder.c_str())) return c;
    }
    return name;
}

namespace {

// Copies the frames start to end of a mono wave project into a new stereo project with equal
// channels; the source stays as it is. 0 for a source that is not mono, an empty range, a refused
// dialog or a cancel, and out is then not written.
int ExpandWave(ProjektInfo* pi, int32_t start, int32_t end, int32_t ask, ProjektInfo** out, const char* path) {
    SampleInfo* src = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!src || src->si_Channels != 1) return 0;
    start = std::clamp(start, 0, pi->pi_Length);
    end = std::clamp(end, start, pi->pi_Length);
    if (end <= start) return 0;
    const bool ram = (src->si_Flags & 3) == SF_RAM;
    std::string folder = NewFileFolder(kJoinFileKind, pi), name = StereoTargetName(pi, ram);
    // A given path replaces the proposed folder and name; with ask set it is what the dialog
    // starts from.
    if (path && *path) SplitFolderAndName(path, &folder, &name);
    if (ask) {
        // A hard-disk copy is proposed as a wave file no file of the folder has,
        // and becomes a hard-disk project of the chosen name.
        SetFileExtension(&name, ram ? ".RAP" : ".WAV", 1);
        if (!ram) name = UnusedFileName(folder, name);
        if (!SelectFileRequester(671, &folder, &name, ram ? 21263 : 21265)) return 0;
        RememberNewFileFolder(kJoinFileKind, pi, folder);
        // The user may have typed another extension. It is corrected before the existence test, so
        // that the test looks for the wave file; the project name follows afterwards.
        SetFileExtension(&name, ram ? ".RAP" : ".WAV", 1);
        std::string full;
        JoinPath(folder, name, &full);
        if (plat::os::FileExistsWin(full)) {
            char text[1024];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), full.c_str());
            if (!TwoChoiceRequester(text, 333, 21368, nullptr, 0)) return 0;
        }
        if (!ram) SetFileExtension(&name, ".HDP", 1);
    }
    const uint32_t flags = NewKindFlags(src, true, ram);
    if (!EnsureDiskRoom(pi, &folder, &name, end - start, flags, 1, ram)) return 0;
    ProjektInfo* s = NewProject(pi, folder, name, end - start, flags, 0);
    if (!s) return 0;
    SampleInfo* st = HeadOf<SampleInfo>(&s->pi_TrackList);
    if (st) st->si_Channels = 2;
    {
        CreatingScope scope;
        DuplicateMonoSample(src, st, start, 0, end - start);
    }
    if (!KeepRunning) {
        KeepRunning = 1;
        CloseProjekt(s, 0);
        return 0;
    }
    Finish(s);
    if (out) *out = s;
    return 1;
}

}  // namespace

// A wave project is expanded over the given range. In a virtual project the first suitable
// selected object is expanded over its own source window and then plays the new project, so start
// and end are not used there.
int MakeStereoFromMono(ProjektInfo* pi, int32_t start, int32_t end, int32_t ask, ProjektInfo** out,
                       const char* path) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1) return ExpandWave(pi, start, end, ask, out, path);
    // A virtual project: the first selected object over a mono, not memory-only source.
    PlayListEntry* o = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !o; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) {
            if (e->ple_Kind != PLE_OBJECT || !(e->ple_Flags & PLE_SELECTED) || !e->ple_Source) continue;
            SampleInfo* first = HeadOf<SampleInfo>(&e->ple_Source->pi_TrackList);
            if (first && first->si_Channels == 1 && !(e->ple_Source->pi_SampleFlags & (0x8u | 0x8000u))) {
                o = e;
                break;
            }
        }
    // No suitable object counts as success, so a caller that needs the new project has to look at
    // out, which is not written here.
    if (!o) return 1;
    ProjektInfo* s = nullptr;
    // The window is noted before the object gets its new source, because the shift below needs the
    // old start.
    const int32_t a = o->ple_SourceStart, b = o->ple_SourceEnd;
    if (!ExpandWave(o->ple_Source, a, b, ask, &s, path)) return 0;
    s->pi_RangeInfo.ri_Left = 0;
    s->pi_RangeInfo.ri_Right = s->pi_Length;
    GI->gi_CurrentProject = s;
    // The object keeps its place and properties and plays the expansion, whose frame
    // 0 is the old source window's start.
    if (!RebindObjectSource(o, s)) return 0;
    // An object that played 5000 to 8000 of the old source gets an expansion of 3000 frames;
    // moving its window back by 5000 lets it play the same sound from frame 0.
    ShiftObjectSource(o, -a, s->pi_Length);
    UpdateObjectGeometry(o, 0x33, 0);
    CreateUndoProjekt(pi, 552, 0, 0);
    ActivateProjekt(pi, 0);
    if (auto f = GetObjectEditHooks().updateProjectWindow) f(pi, 0);
    NotifyObjectChanged(pi, o, 1);
    if (out) *out = s;
    return 1;
}
