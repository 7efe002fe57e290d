// Objects and the referenced files: LIST "phys" of "file" records with the search
// for each file, and LIST "objs" with the object record "objc" and the chunks that
// follow it (channel map, curves, compressor, equalizer, panner, sends).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/signal/Surround.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/project/ProjectChunks.h"

using plat::os::EqualsNoCase;

namespace {
// The equalizer record's 76 bytes are the band number (4), three band words (12), fourteen filter
// words (56) and the fourth band word (4). Writer and reader share these sizes and use literal
// offsets, so a change has to be made on both sides.
constexpr int32_t kFileBytes = 520, kObjectBytes = 416, kChannelMapBytes = 92, kCurveBytes = 92,
                  kCurvePointBytes = 24, kObjectEqBytes = 76;
// Used by MakeObject when the record's order starts with a zero byte. The nine entries are copied
// into a zeroed array of 20, which leaves the order zero-terminated.
const uint8_t kDefaultObjectOrder[9] = {72, 200, 75, 4, 69, 2, 70, 71, 73};
// The take an object plays ("otak", written only for objects that have one, so that
// other objects are stored as before): int32 take track (-1 none), int32 calendar
// time of the recording (0 unknown), int64 original time position (-1 none).
constexpr uint32_t kTakeChunk = FourCC("otak");
constexpr int32_t kTakeBytes = 16;

// The image of an object's equalizer record: four bands and four parametric bands
// (the leading part of the audio layer's object equalizer).
struct ObjectEqualizerImage {
    EqBandWords bands[4];
    ParamEqWords filters[4];
};
// The image is laid over a block of kObjectEqualizerBytes, which ReadObjectChunk allocates and
// zeroes. If it outgrew that size, the casts in reader and writer would reach past the block.
static_assert(sizeof(ObjectEqualizerImage) <= static_cast<size_t>(kObjectEqualizerBytes));

// An empty folder stays empty; a lone backslash would turn it into the root of the current drive.
std::string WithBackslash(std::string f) {
    if (!f.empty() && f.back() != '\\') f += '\\';
    return f;
}
std::string WithoutBackslash(std::string f) {
    while (!f.empty() && f.back() == '\\') f.pop_back();
    return f;
}
std::string NameOf(const std::string& path) {
    std::string n;
    GetNamePart(path, &n);
    return n;
}

// The kind a "file" record gives its source: 0 audio or hard-disk, 1 RAM, 2 MIDI.
int32_t SourceKind(ProjektInfo* src) {
    // MIDI is tested before the low four bits, so a source carrying both marks is stored as 2.
    if (src->pi_SampleFlags & SF_MIDI) return 2;
    return (src->pi_SampleFlags & 0xF) == SF_RAM ? 1 : 0;
}

// Derives where the fades meet the source from length times shape. With start 1000, fade-in 400
// and shape 0.5 the fade-in ends at 1200; with end 9000, fade-out 400 and shape 0.25 the fade-out
// starts at 8900. It has to run again after a change of range, fade or shape.
void UpdateObjectGeometry(PlayListEntry* e) {
    e->ple_FadeInEndSource = SaturatedInt(e->ple_SourceStart + static_cast<double>(e->ple_FadeIn) * e->ple_FadeInShape);
    e->ple_FadeOutStartSource = SaturatedInt(e->ple_SourceEnd - static_cast<double>(e->ple_FadeOut) * e->ple_FadeOutShape);
}
}  // namespace

// ---------------------------------------------------------------------------
// The referenced files

int32_t ObjectFileIndex::IndexOf(ProjektInfo* source) {
    // Entries for missing files have a null source, so a null argument is refused here instead of
    // matching the first of them.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].source == source && source) return static_cast<int32_t>(i);
    return -1;
}

// Each source gets one entry, and its position is the number objects store. Entries must not be
// reordered once numbers are in use: the reader counts "file" chunks in the same order.
int32_t ObjectFileIndex::Add(ProjektInfo* source) {
    const int32_t i = IndexOf(source);
    if (i >= 0) return i;
    entries_.push_back(Entry{source, std::string()});
    return static_cast<int32_t>(entries_.size()) - 1;
}

// The path is compared exactly, so two spellings that differ in case get separate entries.
int32_t ObjectFileIndex::IndexOfMissing(const std::string& path) {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].source && entries_[i].missing == path) return static_cast<int32_t>(i);
    return -1;
}

int32_t ObjectFileIndex::AddMissing(const std::string& path) {
    const int32_t i = IndexOfMissing(path);
    if (i >= 0) return i;
    entries_.push_back(Entry{nullptr, path});
    return static_cast<int32_t>(entries_.size()) - 1;
}

namespace {
// The stored name of an object's missing source file, or "".
std::string MissingPathOf(PlayListEntry* e) {
    const MissingFiles& mf = GetMissingFiles();
    // ple_LoadIndex counts from 1, with 0 for none: a value of 3 reads names[2]. An index outside
    // the list gives an empty name.
    const int32_t i = e->ple_LoadIndex - 1;
    return i >= 0 && i < static_cast<int32_t>(mf.names.size()) ? mf.names[i] : std::string();
}
}  // namespace

void CollectObjectSources(ProjektInfo* pi, ObjectFileIndex* files) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            CollectObjectSource(e, files);
}

// Sources that are sub-projects are left out, because objects refer to them by sub-project id and
// not by a file number. A missing source is listed when a name for it is still known.
void CollectObjectSource(PlayListEntry* e, ObjectFileIndex* files) {
    if (e->ple_Kind != PLE_OBJECT) return;
    if (e->ple_Source && !(e->ple_Source->pi_Flags & PF_SUBPROJECT))
        files->Add(e->ple_Source);
    else if (!e->ple_Source && e->ple_LoadIndex > 0 && !MissingPathOf(e).empty())
        files->AddMissing(MissingPathOf(e));
}

// Writes one record per entry in index order. Objects refer to files by position, so leaving one
// out would shift the sources of the objects that use later files.
int WriteFileList(ProjectWriter& w, ProjektInfo*, const ObjectFileIndex& files) {
    RiffChunk list;
    if (!CreateListChunk(w, &list, ck::phys)) return 0;
    for (const ObjectFileIndex::Entry& entry : files.Entries()) {
        ChunkRecord r(kFileBytes);
        ProjektInfo* src = entry.source;
        if (!src) {
            // A file that was missing when the project was loaded keeps its place.
            std::string folder, name;
            SplitFolderAndName(entry.missing, &folder, &name);
            r.PutText(0, 130, folder.c_str());
            r.PutText(130, 128, name.c_str());
            if (!WriteRecordChunk(w, ck::file, r)) return 0;
            continue;
        }
        r.PutText(0, 130, src->pi_Folder);
        r.PutText(130, 128, src->pi_Name);
        r.PutI16(258, static_cast<int16_t>(SourceKind(src)));
        // The second path names the file the wave project was made from: a
        // reader's source, or the audio file of a hard-disk wave project whose
        // name is not the file's (a WAV opened in place is named ".HDP").
        SampleInfo* first = HeadOf<SampleInfo>(&src->pi_TrackList);
        if (first && first->si_Extension && first->si_Extension->se_FileName[0]) {
            const std::string file = first->si_Extension->se_FileName;
            const std::string own = ProjectFolderOf(src) + src->pi_Name;
            if ((first->si_Flags & SF_READER) || ((first->si_Flags & SF_FILE) && !EqualsNoCase(file, own)))
                r.PutText(260, 260, file.c_str());
        }
        if (!WriteRecordChunk(w, ck::file, r)) return 0;
    }
    return AscendChunk(w, &list);
}

namespace {
// Opens a file as a project by its type; none when missing. *stop is set when the
// file is of a type that cannot be opened (the search for this entry ends).
ProjektInfo* TryOpen(const std::string& path, bool* stop) {
    if (path.empty() || !plat::os::FileExistsWin(path)) return nullptr;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (!hk.openFileByType) return nullptr;
    int wrong = 0;
    ProjektInfo* p = hk.openFileByType(path, &wrong);
    // A file that does not exist leaves *stop as it was, so the caller tries the next place. A
    // wrong type sets it and ends the search for this entry.
    if (!p && wrong) *stop = true;
    return p;
}

// Empty parts are dropped, so doubled or trailing backslashes make no difference to the result.
std::vector<std::string> Components(const std::string& folder) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : folder) {
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The relative path from the project's stored folder to a file's folder, applied
// to the project's present folder.
std::string RelativeCandidate(const std::string& stored, const std::string& fileFolder, const std::string& now) {
    const auto a = Components(stored), b = Components(fileFolder);
    size_t common = 0;
    while (common < a.size() && common < b.size() && EqualsNoCase(a[common], b[common])) ++common;
    // Nothing in common, as with two different drives, means there is no relative path; the caller
    // takes the empty string as no candidate.
    if (common == 0) return std::string();
    std::string rel = WithBackslash(now);
    for (size_t i = common; i < a.size(); ++i) rel += "..\\";
    for (size_t i = common; i < b.size(); ++i) rel += b[i] + "\\";
    return rel;
}

std::string ParentFolder(const std::string& folder) {
    std::string f = WithoutBackslash(folder);
    const size_t p = f.find_last_of('\\');
    return p == std::string::npos ? std::string() : f.substr(0, p + 1);
}

std::string LastFolderName(const std::string& folder) {
    const auto parts = Components(folder);
    return parts.empty() ? std::string() : parts.back();
}

// Lists one level only. The error code overloads make an unreadable folder end the listing instead
// of throwing, and sorting makes the file picked among equal names independent of directory order.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string local = plat::os::ToLocalPath(WithoutBackslash(folder));
    if (local.empty()) return out;
    for (std::filesystem::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) out.push_back(WithBackslash(folder) + plat::os::ToWindowsPath(it->path().filename().string()));
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

// Tries the places in a fixed order and keeps the first hit; each step runs while nothing is found
// and stop is unset. The order matters, since files of the same name can lie in several of these
// folders. A null result with ld.lockRefused set fails the load; otherwise the load goes on
// without this file.
ProjektInfo* ResolveReferencedFile(ProjectLoad& ld, const std::string& storedFolder, const std::string& name,
                                   int32_t kind, const std::string& secondPath, int32_t fileIndex) {
    ProjektInfo* pi = ld.pi ? ld.pi : ld.target;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    const std::string folder = WithBackslash(WithoutBackslash(storedFolder));
    const std::string projectFolder = ProjectFolderOf(pi);
    const std::string secondName = secondPath.empty() ? std::string() : NameOf(secondPath);
    std::string pathA = folder + name;
    bool stop = false;
    ProjektInfo* found = nullptr;
    // 1. A moved project: the stored folder lies under the project's stored folder.
    const std::string was = pi ? WithBackslash(pi->pi_StoredFolder) : std::string();
    std::string searchFolder = folder;
    if (pi && !was.empty() && folder.size() >= was.size() && EqualsNoCase(folder.substr(0, was.size()), was) &&
        !EqualsNoCase(was, projectFolder)) {
        const std::string rebased = projectFolder + folder.substr(was.size());
        // The rebased folder replaces the stored one after one of the two names is seen there;
        // otherwise the stored folder stays the place to search.
        if (plat::os::FileExistsWin(rebased + name) ||
            (!secondName.empty() && plat::os::FileExistsWin(rebased + secondName))) {
            pathA = rebased + name;
            searchFolder = rebased;
            ld.flags |= LF_MOVED;
        }
    }
    // 2. Open already.
    found = FindProjektByPath(searchFolder, name, &ld.lockRefused);
    if (!found && searchFolder != folder && !ld.lockRefused) found = FindProjektByPath(folder, name, &ld.lockRefused);
    // Without the list lock the file is not looked for elsewhere: the load fails.
    if (ld.lockRefused) return nullptr;
    // 3, 4.
    if (!found) found = TryOpen(pathA, &stop);
    if (!found && !stop && pi) found = TryOpen(projectFolder + name, &stop);
    // 5. The source the wave project was made from.
    if (!found && !stop && !secondPath.empty()) {
        std::string second = secondPath;
        // A ".syn" file that is not at its stored path is looked for in the program's own Synth
        // folder before the general attempts.
        if (EqualsNoCase(GetExtension(second), ".syn") && !plat::os::FileExistsWin(second)) {
            const std::string synth = plat::os::ProgramFolderWin() + "Synth\\" + secondName;
            found = TryOpen(synth, &stop);
        }
        if (!found && !stop) found = TryOpen(second, &stop);
        if (!found && !stop) found = TryOpen(folder + secondName, &stop);
    }
    if (!found && !stop && pi) {
        // 6. The project folder with the last folder name of the stored folder.
        const std::string last = LastFolderName(folder);
        if (!last.empty()) found = TryOpen(projectFolder + last + "\\" + name, &stop);
        // 7. The relative path between the project's stored folder and the file's folder.
        if (!found && !stop && !was.empty()) {
            const std::string rel = RelativeCandidate(was, folder, projectFolder);
            if (!rel.empty()) found = TryOpen(rel + name, &stop);
        }
        // 8. Every sub-folder of the project folder.
        if (!found && !stop) {
            for (const std::string& sub : SubFolders(projectFolder)) {
                found = TryOpen(WithBackslash(sub) + name, &stop);
                // The first name is tried before the second within each sub-folder, so an earlier
                // folder with the second name wins over a later one with the first.
                if (!found && !stop && !secondName.empty()) found = TryOpen(WithBackslash(sub) + secondName, &stop);
                if (found || stop) break;
            }
            // A hit in a sub-folder counts as a change of the project, as does a file the user
            // picks further down.
            if (found) pi->pi_ChangeCount++;
        }
        // 9. The parent of the project folder.
        if (!found && !stop) {
            const std::string parent = ParentFolder(projectFolder);
            if (!parent.empty()) found = TryOpen(parent + name, &stop);
        }
    }
    // 10. The folder remembered for wave projects of the kind.
    if (!found && !stop && hk.openWaveProject) {
        const EngineSettings& es = GetEngineSettings();
        const std::string remembered = kind == 1 ? es.RamDirectory : kind == 2 ? es.ImportDirectory : es.HDDirectory;
        if (!remembered.empty() && plat::os::FileExistsWin(WithBackslash(remembered) + name))
            found = hk.openWaveProject(WithBackslash(remembered) + name, kind);
    }
    // 11. The frozen-track handling.
    if (!found && !stop && hk.frozenTrackHandling) {
        int settled = 0;
        found = hk.frozenTrackHandling(ld, folder, name, fileIndex, &settled);
        // The hook can settle an entry without giving a project. The user is then not asked, and
        // the entry does not join the list of missing files.
        if (!found && settled) stop = true;
    }
    // 12, 13. Ask the user.
    if (!found && !stop) {
        // Counted before the loop, so an entry that LF_SKIPALL passes over without a question is
        // included.
        ld.askedEntries++;
        const std::string shown = secondPath.empty() ? name : secondPath;
        // Cancelling the file dialog, or choosing a file that cannot be opened, leads back to the
        // question, at most 64 times. Answer 2 skips this file and the question for later ones;
        // other answers than 1 skip just this file.
        for (int round = 0; !(ld.flags & LF_SKIPALL) && round < 64; ++round) {
            char text[1024];
            std::snprintf(text, sizeof text,
                          ResText(29518, "The file \"%s\" of the VIP can't be opened. Do you want to search in another "
                                         "directory or skip this file?")
                              .c_str(),
                          shown.c_str());
            const int answer = AskThree(text, 29503, 29504, 29505);
            if (answer == 2) {
                ld.flags |= LF_SKIPALL;
                break;
            }
            if (answer != 1 || !hk.chooseFile) break;
            std::string chosen;
            const char* title = kind == 1 ? "Load RAM Project..." : kind == 2 ? "Load MIDI file" : "Open Audio File...";
            const int titleId = kind == 1 ? 21273 : kind == 2 ? 29516 : 4012;
            if (!hk.chooseFile(ResText(titleId, title), std::string(), folder, &chosen)) continue;
            if (hk.openWaveProject) found = hk.openWaveProject(chosen, kind);
            if (found) {
                if (pi) pi->pi_ChangeCount++;
                break;
            }
        }
        if (!found) {
            // The two lists grow together and must stay in step: MakeObject finds the file index
            // in indexes and keeps that position plus one in ple_LoadIndex, and MissingPathOf
            // reads names at the same position.
            MissingFiles& mf = GetMissingFiles();
            mf.names.push_back(secondPath.empty() ? folder + name : secondPath);
            mf.indexes.push_back(fileIndex);
        }
    }
    // This number is how FindSourceByFileIndex later connects objects to the project, so a project
    // that was open already has to be marked as well.
    if (found) found->pi_ProjectId = fileIndex;
    return found;
}

int ReadFileList(ProjectLoad& ld, const RiffChunk& list) {
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        if (c.ckid == ck::file) {
            ChunkRecord r(kFileBytes);
            if (!ReadRecord(ld, c, r)) return 0;
            const std::string name = r.GetText(130, 128);
            int32_t kind = r.GetI16(258);
            // The extension overrides the stored kind, which affects the remembered folder, the
            // dialog and the way the file is opened.
            if (EqualsNoCase(GetExtension(name), ".MID")) kind = 2;
            ResolveReferencedFile(ld, r.GetText(0, 130), name, kind, r.GetText(260, 260), ld.nextFileIndex);
            if (ld.lockRefused) return 0;
            // Moves on even when the file was not found. The objects' numbers count records in the
            // list, so skipping one would give later objects the wrong source.
            ld.nextFileIndex++;
        }
        SkipChunk(ld.h, &c);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Writing objects

namespace {
// The offsets mirror those read in MakeObject, and ReadObjectList supplies defaults at some of
// them before reading. A field added here needs its counterpart in both places.
void FillObjectRecord(ChunkRecord& r, PlayListEntry* e, int32_t fileIndex, int32_t midiId) {
    ProjektInfo* src = e->ple_Source;
    int32_t channel = 0;
    // A track that is not found in its source is stored as 0, the first track.
    if (src && e->ple_Sample) channel = std::max(0, TrackIndexOf(src, e->ple_Sample));
    r.PutI32(0, fileIndex);
    r.PutI32(4, channel);
    r.PutI32(8, e->ple_SourceStart);
    r.PutI32(12, e->ple_SourceEnd);
    r.PutI64(16, e->ple_StartZeit);
    r.PutI64(24, e->ple_EndZeit);
    r.PutI32(40, e->ple_Word2);
    r.PutU32(48, e->ple_Flags);
    r.PutU32(52, e->ple_ColourWord);
    r.PutU32(56, e->ple_Colour);
    r.PutI32(60, e->ple_Group);
    r.PutI32(64, e->ple_Half2);
    r.PutI32(72, e->ple_FadeIn);
    r.PutI32(80, e->ple_FadeOut);
    r.PutI32(88, e->ple_Words5[0]);
    r.PutI32(92, e->ple_Words5[1]);
    r.PutI32(96, e->ple_EdgeStart);
    r.PutI32(100, e->ple_EdgeEnd);
    r.PutI32(112, e->ple_Halves[0]);
    r.PutI32(116, e->ple_Halves[1]);
    const char* name = e->ple_Name ? e->ple_Name : "";
    r.PutText(120, 32, name, 31);
    // Stored as a fraction of full scale: a gain of 32767 becomes 1.0, and 16384 becomes about
    // 0.50002.
    r.PutF32(152, static_cast<float>(e->ple_Gain) / 32767.0f);
    r.PutI32(160, e->ple_Words8[0]);
    r.PutI32(164, e->ple_Word6);
    r.PutI32(168, e->ple_Words8[1]);
    r.PutI32(172, e->ple_Words8[2]);
    r.PutF32(192, static_cast<float>(e->ple_FadeInShape));
    // The fade-out shape is stored as its complement, unlike the fade-in shape: 0.25 is written as
    // 0.75, and MakeObject turns it back.
    r.PutF32(196, static_cast<float>(1.0 - e->ple_FadeOutShape));
    r.PutU32(200, e->ple_Flags2);
    r.PutText(204, 128, name, 127);
    r.PutF32(336, e->ple_Stretch);
    r.PutI32(340, e->ple_Words5[2]);
    r.PutI32(344, e->ple_Word3);
    // These neutral values are stored when no hook supplies the object's pitch and algorithm.
    float pitch = 0.0f, parameter = 1.0f;
    int32_t algorithm = 0;
    if (GetLoadSaveHooks().getObjectTempoPitch) GetLoadSaveHooks().getObjectTempoPitch(e, &pitch, &algorithm, &parameter);
    r.PutF32(348, pitch);
    r.PutI32(352, algorithm);
    r.PutI32(356, e->ple_Word4);
    // The reader sizes the send list from this count before the "taux" chunks arrive, and drops
    // entries whose number lies outside it.
    r.PutI32(360, e->ple_Sends ? e->ple_Sends->sl_Count : 0);
    r.PutF32(364, parameter);
    r.PutBytes(376, e->ple_EffectOrder, 20);
    // A value above 0 makes the reader take the source from the MIDI sub-projects and ignore the
    // file index.
    r.PutI32(408, midiId);
    r.PutI32(412, kProjectFileVersion);
}

// These chunks are not nested in "objc": the reader gives them to the object made last. They must
// therefore follow their object's record directly, and within them a curve's header precedes its
// points.
int WriteObjectChunks(ProjectWriter& w, ProjektInfo* pi, SampleInfo* t, PlayListEntry* e) {
    if (const ObjectExtInfo* x = e->ple_ExtInfo) {
        const bool original = (x->oe_Words[kOeWaveValid] & OE_ORIGINAL_SET) != 0;
        if (x->oe_Words[kOeTakeTrack] != -1 || x->oe_Words[kOeRecordTime] != 0 || original) {
            ChunkRecord r(kTakeBytes);
            r.PutI32(0, x->oe_Words[kOeTakeTrack]);
            r.PutI32(4, x->oe_Words[kOeRecordTime]);
            // Both halves pass through unsigned types so that a low half with its top bit set does
            // not spill into the high half: high 1 and low -1 give 8589934591.
            const int64_t time =
                original ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(x->oe_Words[kOeOriginalHigh])) << 32) |
                                                static_cast<uint32_t>(x->oe_Words[kOeOriginalLow]))
                         : -1;
            r.PutI64(8, time);
            if (!WriteRecordChunk(w, kTakeChunk, r)) return 0;
        }
    }
    if (ObjectChannelMap* m = e->ple_ChannelMap) {
        ChunkRecord r(kChannelMapBytes);
        r.PutI32(0, e->ple_Word1);
        r.PutBytes(4, m->ocm_OutputFlags, 16);
        r.PutBytes(20, m->ocm_Map, 16);
        r.PutBytes(36, m->ocm_Map2, 16);
        r.PutBytes(52, m->ocm_Map3, 32);
        r.PutI16(84, m->ocm_Halves[0]);
        r.PutI16(86, m->ocm_Halves[1]);
        r.PutU8(88, m->ocm_Bytes[0]);
        r.PutU8(89, m->ocm_Flag);
        if (!WriteRecordChunk(w, ck::omid, r)) return 0;
    }
    // Runs before the walk over ple_CurveList, so that curves it adds to the list are written with
    // the rest.
    MakePendingFadeCurves(e);
    for (RubberBand* rb = HeadOf<RubberBand>(&e->ple_CurveList); rb; rb = NextOf(rb)) {
        ChunkRecord r(kCurveBytes);
        r.PutI32(0, rb->rb_ParamId);
        r.PutU32(8, static_cast<uint32_t>(rb->rb_Flags));
        r.PutText(20, 28, rb->rb_Name);
        r.PutI32(48, rb->rb_Words[0]);
        r.PutF32(84, rb->rb_Lowest);
        r.PutF32(88, rb->rb_Highest);
        if (!WriteRecordChunk(w, ck::orul, r)) return 0;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&rb->rb_Points); p; p = NextOf(p)) {
            ChunkRecord q(kCurvePointBytes);
            q.PutI64(0, p->rle_Position);
            // The value is stored twice, as an integer here and as a float at offset 20. The
            // reader takes the float from version 7300 on and the integer for older data.
            q.PutI32(8, SaturatedInt(p->rle_Value));
            q.PutI32(12, p->rle_Shape);
            // Each point repeats its curve's parameter id, which lets the reader find the curve
            // even if the point does not follow its header.
            q.PutI32(16, rb->rb_ParamId);
            q.PutF32(20, p->rle_Value);
            if (!WriteRecordChunk(w, ck::orup, q)) return 0;
        }
    }
    if (e->ple_Dynamics) {
        ChunkRecord r(kDynamicsFileBytes);
        PutDynamicsBlock(r, 0, *e->ple_Dynamics);
        if (!WriteRecordChunk(w, ck::ocmp, r)) return 0;
    }
    if (e->ple_Equalizer) {
        const auto* eq = static_cast<const ObjectEqualizerImage*>(e->ple_Equalizer);
        // Always writes four records once the object has an equalizer, empty bands included. The
        // fourth band word stands apart at offset 72, behind the filter words at 16 to 71.
        for (int b = 0; b < 4; ++b) {
            ChunkRecord r(kObjectEqBytes);
            r.PutI32(0, b);
            for (int k = 0; k < 3; ++k) r.PutU32(4 + 4 * k, eq->bands[b].eb_Words[k]);
            for (int k = 0; k < 14; ++k) r.PutU32(16 + 4 * k, eq->filters[b].pb_Words[k]);
            r.PutU32(72, eq->bands[b].eb_Words[3]);
            if (!WriteRecordChunk(w, ck::oequ, r)) return 0;
        }
    }
    if (e->ple_SurroundPan) {
        ChunkRecord r(kSurroundPanFileBytes);
        PutSurroundPan(r, *e->ple_SurroundPan);
        if (!WriteRecordChunk(w, ck::tsur, r)) return 0;
    }
    for (int32_t i = 0; e->ple_Sends && i < e->ple_Sends->sl_Count; ++i) {
        ChunkRecord r(16);
        r.PutI32(0, i);
        r.PutI32(4, e->ple_Sends->sl_Entries[i].se_Target);
        r.PutU32(8, e->ple_Sends->sl_Entries[i].se_Flags);
        r.PutI32(12, e->ple_Sends->sl_Entries[i].se_Level);
        if (!WriteRecordChunk(w, ck::taux, r)) return 0;
    }
    ChunkOwner o;
    o.place = ChunkPlace::Object;
    o.project = pi;
    o.track = t;
    o.object = e;
    return WriteForeignChunks(w, o, WritePoint::ObjectEffects);
}
}  // namespace

// The file index must already hold the sources, because this looks numbers up and adds none;
// CollectObjectSource fills it with the same choice of objects.
int WriteObjectList(ProjectWriter& w, ProjektInfo* pi, SampleInfo* t, const std::vector<PlayListEntry*>& objects,
                    ObjectFileIndex* files) {
    RiffChunk list;
    if (!CreateListChunk(w, &list, ck::objs)) return 0;
    for (PlayListEntry* e : objects) {
        // One of the two numbers identifies the source: the id for a sub-project, the file index
        // for an open or a missing file. The other stays 0.
        int32_t fileIndex = 0, midiId = 0;
        if (e->ple_Source && (e->ple_Source->pi_Flags & PF_SUBPROJECT))
            midiId = e->ple_Source->pi_SubProjectId;
        else if (e->ple_Source && files)
            fileIndex = std::max(0, files->IndexOf(e->ple_Source));
        else if (!e->ple_Source && e->ple_LoadIndex > 0 && files)
            fileIndex = std::max(0, files->IndexOfMissing(MissingPathOf(e)));
        ChunkRecord r(kObjectBytes);
        FillObjectRecord(r, e, fileIndex, midiId);
        if (!WriteRecordChunk(w, ck::objc, r)) return 0;
        if (!WriteObjectChunks(w, pi, t, e)) return 0;
    }
    return AscendChunk(w, &list);
}

// ---------------------------------------------------------------------------
// Reading objects

namespace {
// The open wave project with the file index; without the list lock none is looked
// for and the load fails (an object must not lose its source for it).
ProjektInfo* FindSourceByFileIndex(ProjectLoad& ld, int32_t index) {
    // The numbers are set while the file list is read, so that list has to come before the
    // objects.
    if (!GI || index < 0) return nullptr;
    ListAccess la(1);
    if (la.Failed()) {
        ld.lockRefused = true;
        return nullptr;
    }
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p->pi_ProjectId == index) return p;
    return nullptr;
}

// State carried from chunk to chunk of one object list. A null object means that following object
// chunks have no owner and are passed over, and rec is kept because an effect chain read later
// needs the record's stretching values again.
struct ObjectRead {
    ProjectLoad& ld;
    SampleInfo* track;
    PlayListEntry* object = nullptr;
    ChunkRecord rec{kObjectBytes};
    RubberBand* curve = nullptr;
    // Positions of the last point appended for parameter ids 0 to 5, and whether
    // points of that id are inserted in order from now on.
    int32_t lastAppended[6] = {};
    bool inOrder[6] = {};
};

// Inserts a curve point in position order (after points of the same position).
// Without the list lock the point stays where it was appended and the load fails.
int MoveIntoOrder(ProjectLoad& ld, RubberBand* rb, RubberListEntry* p) {
    ListAccess la(1);
    if (la.Failed()) {
        ld.lockRefused = true;
        return 0;
    }
    // The point was appended by the caller, so it is taken out before the search; otherwise the
    // walk could meet the point itself. Among points at 0, 100, 100 and 200 a new one at 100 lands
    // before 200.
    RemoveNode(&p->node, &rb->rb_PointCount);
    RubberListEntry* pred = nullptr;
    for (RubberListEntry* q = HeadOf<RubberListEntry>(&rb->rb_Points); q && q->rle_Position <= p->rle_Position;
         q = NextOf(q))
        pred = q;
    InsertNode(&rb->rb_Points, &p->node, pred ? &pred->node : nullptr, &rb->rb_PointCount);
    return 1;
}

// The "objc" record. Returns 1 to go on, -1 to end the list (Cancel or no object).
int MakeObject(ObjectRead& orr, int32_t insertPosition) {
    ProjectLoad& ld = orr.ld;
    const ChunkRecord& r = orr.rec;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    orr.object = nullptr;
    orr.curve = nullptr;
    const int32_t fileIndex = r.GetI32(0), midiId = r.GetI32(408);
    // A positive MIDI id decides alone: if no sub-project has it, the object has no source, and
    // the file index is not tried as a substitute.
    ProjektInfo* src = midiId > 0 ? FindMidiSubProject(ld.pi ? ld.pi : ld.target, midiId) : FindSourceByFileIndex(ld, fileIndex);
    if (ld.lockRefused) return -1;
    int32_t sourceStart = r.GetI32(8), sourceEnd = r.GetI32(12);
    // The place as stored (64 bits), or moved to the insertion position keeping its length.
    int64_t storedPosition = r.GetI64(16), storedEnd = r.GetI64(24);
    // A negative insertion position keeps the stored place. Otherwise 1000 to 5000 inserted at 200
    // becomes 200 to 4200.
    if (insertPosition >= 0) {
        int64_t length = 0;
        // Extreme stored values can overflow the subtraction. The sign of the end then tells the
        // direction, and the clamp below keeps the addition to the insertion position within 64
        // bits.
        if (__builtin_sub_overflow(storedEnd, storedPosition, &length)) length = storedEnd < 0 ? INT64_MIN : INT64_MAX;
        storedEnd = insertPosition + std::clamp<int64_t>(length, -2 * kLongestProject, 2 * kLongestProject);
        storedPosition = insertPosition;
    }
    float tempo = r.GetF32(336);
    const std::string shortName = r.GetText(120, 32);
    // A record asking for more than a project holds is not made: the load goes on and
    // one message at its end names the first such object.
    const std::string problem = ObjectRecordProblem(storedPosition, storedEnd, sourceStart, sourceEnd, tempo);
    if (!problem.empty()) {
        if (ld.refusedObjects++ == 0)
            ld.firstRefusal = "the object \"" + shortName + "\" on track " +
                              std::to_string(TrackIndexOf(ld.pi, orr.track) + 1) + ": " + problem;
        // Goes on with the list while orr.object stays null, so the refused object's curves and
        // effects are not attached to the object before it.
        return 1;
    }
    int32_t position = static_cast<int32_t>(storedPosition), end = static_cast<int32_t>(storedEnd);
    // A stored factor that is not a positive number plays the source unstretched.
    if (!(tempo > 0.0f) || !std::isfinite(tempo)) tempo = 1.0f;
    const uint32_t flags = r.GetU32(48);
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (src) {
        // A MIDI source is lengthened to reach the object's end instead of the object being cut.
        // Its first track grows along, so that the two lengths do not disagree.
        if ((src->pi_SampleFlags & SF_MIDI) && sourceEnd > src->pi_Length) {
            src->pi_Length = sourceEnd;
            if (SampleInfo* t0 = HeadOf<SampleInfo>(&src->pi_TrackList)) t0->si_Size = std::max<int64_t>(t0->si_Size, sourceEnd);
        }
        const double length = src->pi_Length;
        // With a source of 48000 samples, tempo 1 and a source end of 50000 the overshoot is 2000:
        // the user is asked, then the end is cut to 48000. An overshoot of up to 9 samples is cut
        // without a question.
        if (!(flags & 0x40) && (sourceEnd * static_cast<double>(tempo) > length || sourceStart * static_cast<double>(tempo) > length)) {
            const double overshoot = sourceEnd * static_cast<double>(tempo) - length;
            if (overshoot > 9.0 && !(ld.flags & LF_LOADALL)) {
                char text[2048];
                std::snprintf(text, sizeof text,
                              ResText(29501, "%s\n\nObject: \"%s\"   Track: %d   VIP Position: %d\nFile: %s").c_str(),
                              ResText(29500, "Object entry behind physical sample").c_str(), shortName.c_str(),
                              TrackIndexOf(ld.pi, orr.track) + 1, position,
                              (ProjectFolderOf(src) + src->pi_Name).c_str());
                const int answer = AskThree(text, 21247, 21368, 29502);
                // Answer 2 ends the object list here, with the objects made so far kept. Answer 5
                // suppresses the question for the rest of the load.
                if (answer == 2) {
                    if (hk.refreshProjectWindow && ld.pi) hk.refreshProjectWindow(ld.pi);
                    return -1;
                }
                if (answer == 5) ld.flags |= LF_LOADALL;
            }
            if (src->pi_Length == 0) return 1;
            const int32_t len = src->pi_Length;
            // A start behind the end is moved back by as much as the end is cut: with 48000
            // samples, a range of 60000 to 70000 becomes 38000 to 48000 and keeps its length of
            // 10000.
            if (sourceStart > len)
                sourceStart = clamp32(std::max<int64_t>(0, static_cast<int64_t>(sourceStart) - (static_cast<int64_t>(sourceEnd) - len)));
            sourceEnd = len;
            const int64_t span = static_cast<int64_t>(sourceEnd) - sourceStart;
            // The place on the track shrinks when the cut range no longer fills it: at position
            // 1000 a span of 10000 ends at 11000. It is not widened, and the stretch factor is
            // dropped.
            if (position + span < end) end = clamp32(position + span);
            tempo = 1.0f;
        }
    } else if (r.GetU32(200) & 0xc00000) {
        // If the hook takes the object over, no entry is made here and the chunks that follow it
        // find no object.
        if (hk.takeFrozenObject && orr.track &&
            hk.takeFrozenObject(ld, orr.track, fileIndex, position, end, r.GetU32(200)))
            return 1;
    }
    PlayListEntry* e = CreatePlayListEntry("LoadSave", __LINE__, PLE_OBJECT);
    if (!e) return -1;
    if (src) {
        SampleInfo* srcTrack = GetTrackAt(src, std::max(0, r.GetI32(4)));
        if (!srcTrack) srcTrack = HeadOf<SampleInfo>(&src->pi_TrackList);
        e->ple_Source = src;
        e->ple_Sample = srcTrack;
        // Counts this object as a user of the source track. The exit without the list lock further
        // down has to take it back.
        if (srcTrack) srcTrack->si_Users++;
    } else {
        const MissingFiles& mf = GetMissingFiles();
        // Leaves the position plus one in ple_LoadIndex, so the object can later be saved under
        // its file's name although the source is absent.
        for (size_t i = 0; i < mf.indexes.size(); ++i)
            if (mf.indexes[i] == fileIndex) e->ple_LoadIndex = static_cast<int32_t>(i) + 1;
    }
    e->ple_SourceStart = sourceStart;
    e->ple_SourceEnd = sourceEnd;
    e->ple_StartZeit = position;
    e->ple_EndZeit = end;
    // Bit 0x1000 is a request to name the track after the source. It is acted on once below and
    // not kept in the object.
    e->ple_Flags = flags & ~0x1000u;
    e->ple_Word2 = r.GetI32(40);
    e->ple_ColourWord = r.GetU32(52);
    e->ple_Colour = r.GetU32(56);
    e->ple_Group = static_cast<uint16_t>(r.GetI32(60));
    e->ple_Half2 = static_cast<uint16_t>(r.GetI32(64));
    e->ple_FadeIn = std::max(0, r.GetI32(72));
    // A fade longer than the object is dropped, not shortened: on an object from 0 to 1000 a
    // fade-in of 1500 becomes 0.
    if (static_cast<int64_t>(position) + e->ple_FadeIn > end) e->ple_FadeIn = 0;
    e->ple_FadeOut = std::max(0, r.GetI32(80));
    if (static_cast<int64_t>(end) - e->ple_FadeOut < position) e->ple_FadeOut = 0;
    e->ple_Words5[0] = r.GetI32(88);
    e->ple_Words5[1] = r.GetI32(92);
    e->ple_EdgeStart = r.GetI32(96);
    e->ple_EdgeEnd = r.GetI32(100);
    e->ple_Halves[0] = static_cast<int16_t>(r.GetI32(112));
    e->ple_Halves[1] = static_cast<int16_t>(r.GetI32(116));
    // The 0.1 lifts a product that float rounding has left just under a whole number.
    e->ple_Gain = SaturatedInt(static_cast<double>(r.GetF32(152)) * 32767.0 + 0.1);
    e->ple_Words8[0] = r.GetI32(160);
    e->ple_Word6 = r.GetI32(164);
    e->ple_Words8[1] = r.GetI32(168);
    e->ple_Words8[2] = r.GetI32(172);
    // The value -1 marks a field the record does not hold; the value then comes from the edge
    // field at offset 96, and in the next line from the one at 100.
    e->ple_Words5[2] = r.GetI32(340) == -1 ? r.GetI32(96) : r.GetI32(340);
    e->ple_Word3 = r.GetI32(344) == -1 ? r.GetI32(100) : r.GetI32(344);
    UpdateObjectGeometry(e);
    const double inShape = r.GetF32(192);
    // Values outside 0 to 1 are brought into range. The -1 that ReadObjectList puts in beforehand
    // gives 0 for the fade-in and, through 1 - (-1) = 2, also 0 for the fade-out.
    e->ple_FadeInShape = inShape < 0.0 ? 0.0 : inShape > 1.0 ? 1.0 : inShape;
    const double outShape = 1.0 - static_cast<double>(r.GetF32(196));
    e->ple_FadeOutShape = outShape < 0.0 ? 1.0 : outShape > 1.0 ? 0.0 : outShape;
    // The fade points depend on the shapes, which have just changed, so they are worked out from
    // the final values here.
    UpdateObjectGeometry(e);
    e->ple_Flags2 = r.GetU32(200);
    const int32_t wordO = r.GetI32(356);
    // Zero and negative values, such as the preset -65535, stand for no value and become 0xffff.
    e->ple_Word4 = wordO > 0 ? wordO : 0xffff;
    const int32_t sends = r.GetI32(360);
    // The list gets its size here, before the "taux" chunks that fill it. The limit of 4096 keeps
    // a wild count from asking for a huge list.
    if (sends > 0) SetSendListSize(&e->ple_Sends, std::min(sends, 4096));
    if (r.GetU8(376) != 0) {
        r.GetBytes(376, e->ple_EffectOrder, 20);
        // Ends the order with a zero whatever the file holds in the last byte.
        e->ple_EffectOrder[19] = 0;
    } else {
        std::memset(e->ple_EffectOrder, 0, 20);
        std::memcpy(e->ple_EffectOrder, kDefaultObjectOrder, sizeof kDefaultObjectOrder);
    }
    e->ple_Stretch = tempo;
    const int32_t algorithm = r.GetI32(352);
    // Algorithms 1 and 8 have a mode of their own and others share 545. The same choice is made
    // again after an effect chain is loaded in ReadObjectChunk, and the two must agree.
    const int32_t mode = algorithm == 1 ? 521 : algorithm == 8 ? 529 : 545;
    if (hk.setObjectTempoPitch) {
        uint32_t options = 0;
        if (e->ple_Flags2 & 0x40) options |= 1;
        if (e->ple_Flags2 & 0x100000) options |= 2;
        hk.setObjectTempoPitch(e, tempo, r.GetF32(348), algorithm, mode, r.GetF32(364), options);
    }
    // The name: the long field with its first 31 bytes replaced by the characters of
    // the short field (so that files that only filled the short name read correctly;
    // the short field's terminating zero must not cut longer names).
    uint8_t name[129] = {};
    r.GetBytes(204, name, 128);
    r.GetBytes(120, name, 31);
    name[127] = 0;
    SetObjectName(e, reinterpret_cast<char*>(name));
    if ((flags & 0x1000) && src && orr.track) {
        std::string n = src->pi_Name;
        SetFileExtension(&n, "", 1);
        if (!n.empty() && n.back() == '.') n.pop_back();
        SampleInfo* s0 = HeadOf<SampleInfo>(&src->pi_TrackList);
        // For a non-stereo source of mode 1 the closing M of the file name is left off the track
        // name: "BassM" names the track "Bass".
        if (src->pi_Mode == 1 && s0 && !(s0->si_Flags & SF_STEREO) && !n.empty() && (n.back() == 'M' || n.back() == 'm'))
            n.pop_back();
        CopyText(orr.track->si_TrackName, sizeof orr.track->si_TrackName, n);
    }
    {
        // An object the list lock refuses to link is not kept, and the load fails
        // rather than answer the track with the object missing.
        ListAccess la(1);
        if (la.Failed()) {
            // Undoes the user count taken above, under the same condition, before the entry is
            // freed.
            if (e->ple_Sample && e->ple_Source) e->ple_Sample->si_Users--;
            FreePlayListEntry(e);
            ld.lockRefused = true;
            return -1;
        }
        AddTail(&orr.track->si_ObjectList, &e->node, &orr.track->si_Objects);
    }
    // Called after linking, so the hook sees the object already in its track.
    if (src && hk.objectRead) hk.objectRead(e);
    orr.object = e;
    for (int i = 0; i < 6; ++i) orr.lastAppended[i] = 0;
    return 1;
}

// Returns 1 for a chunk that was used or can be ignored and 0 for a failed read. The caller treats
// that 0 as the loss of one chunk unless the list lock was refused.
int ReadObjectChunk(ObjectRead& orr, const RiffChunk& c) {
    ProjectLoad& ld = orr.ld;
    PlayListEntry* e = orr.object;
    const uint32_t id = c.ckid;
    int handled = 0;
    // Comes before the test for an object, so these chunks are taken in even while no object is
    // being filled.
    if (!ReadDxTextOrWord(ld, c, &handled)) return 0;
    if (handled || !e) return 1;
    ChunkOwner o;
    o.place = ChunkPlace::Object;
    o.project = ld.pi;
    o.track = orr.track;
    o.object = e;
    if (id == ck::omid) {
        ObjectChannelMap* m = GetObjectChannelMap(e, 1);
        if (!m) return 1;
        ChunkRecord r(kChannelMapBytes);
        // The record starts with the object's present map, so bytes the read leaves alone write
        // back their old values.
        r.PutI32(0, e->ple_Word1);
        r.PutBytes(4, m->ocm_OutputFlags, 16);
        r.PutBytes(20, m->ocm_Map, 16);
        r.PutBytes(36, m->ocm_Map2, 16);
        r.PutBytes(52, m->ocm_Map3, 32);
        r.PutI16(84, m->ocm_Halves[0]);
        r.PutI16(86, m->ocm_Halves[1]);
        r.PutU8(88, m->ocm_Bytes[0]);
        r.PutU8(89, m->ocm_Flag);
        if (!ReadRecord(ld, c, r)) return 0;
        e->ple_Word1 = r.GetI32(0);
        r.GetBytes(4, m->ocm_OutputFlags, 16);
        r.GetBytes(20, m->ocm_Map, 16);
        r.GetBytes(36, m->ocm_Map2, 16);
        r.GetBytes(52, m->ocm_Map3, 32);
        m->ocm_Halves[0] = r.GetI16(84);
        m->ocm_Halves[1] = r.GetI16(86);
        m->ocm_Bytes[0] = r.GetU8(88);
        // The file supplies the low four bits and the upper four stay as they are: 0x30 in memory
        // and 0x95 in the file give 0x35.
        m->ocm_Flag = static_cast<uint8_t>((m->ocm_Flag & 0xF0) | (r.GetU8(89) & 0x0F));
        return 1;
    }
    if (id == ck::orul) {
        ChunkRecord r(kCurveBytes);
        r.PutI32(4, -1);
        r.PutI32(12, -1);
        r.PutI32(16, -1);
        // Widest limits as defaults, for a record that does not bring its own.
        r.PutF32(84, -32767.0f);
        r.PutF32(88, 32767.0f);
        if (!ReadRecord(ld, c, r)) return 0;
        // The curve is made and linked under the list lock: without it the load fails.
        ListAccess la(1);
        if (la.Failed()) {
            ld.lockRefused = true;
            return 0;
        }
        RubberBand* rb = FindObjectCurve(e, r.GetI32(0), 1);
        if (!rb) return 1;
        rb->rb_Flags = static_cast<int32_t>(r.GetU32(8));
        CopyText(rb->rb_Name, sizeof rb->rb_Name, r.GetText(20, 28));
        rb->rb_Words[0] = r.GetI32(48);
        rb->rb_Lowest = r.GetF32(84);
        rb->rb_Highest = r.GetF32(88);
        // Remembered so that the points, which normally follow their header, find the curve
        // without a search.
        orr.curve = rb;
        return 1;
    }
    if (id == ck::orup) {
        ChunkRecord r(kCurvePointBytes);
        if (!ReadRecord(ld, c, r)) return 0;
        const int32_t param = r.GetI32(16);
        // The point (and its curve) are made and linked under the list lock: without
        // it the load fails rather than answer a curve with the point missing.
        ListAccess la(1);
        if (la.Failed()) {
            ld.lockRefused = true;
            return 0;
        }
        // The parameter id in the point decides. A point belonging to another curve switches to
        // that one, which is made if needed.
        RubberBand* rb = orr.curve && orr.curve->rb_ParamId == param ? orr.curve : FindObjectCurve(e, param, 1);
        if (!rb) return 1;
        orr.curve = rb;
        const int32_t position = static_cast<int32_t>(r.GetI64(0));
        const float value = ld.trackVersion >= 7300 ? r.GetF32(20) : static_cast<float>(r.GetI32(8));
        RubberListEntry* p = AddRubberBandPoint(rb, position, value, r.GetI32(12));
        if (!p) return 1;
        if (param >= 0 && param < 6) {
            // Points 0, 100 and 200 are simply appended; a following 150 lies before 200 and turns
            // on sorted insertion for this id. Data already in order thus avoids a list walk per
            // point, while ids outside 0 to 5 are inserted by position each time.
            if (!orr.inOrder[param] && position < orr.lastAppended[param]) orr.inOrder[param] = true;
            if (orr.inOrder[param]) return MoveIntoOrder(ld, rb, p);
            orr.lastAppended[param] = position;
            return 1;
        }
        return MoveIntoOrder(ld, rb, p);
    }
    if (id == ck::ocmp) {
        // Works on a copy, so that a failed read leaves the object's present block untouched.
        DynamicsBlock d = e->ple_Dynamics ? *e->ple_Dynamics : DynamicsBlock{};
        ChunkRecord r(kDynamicsFileBytes);
        PutDynamicsBlock(r, 0, d);
        if (!ReadRecord(ld, c, r)) return 0;
        GetDynamicsBlock(r, 0, &d, DynamicsWord::At116);
        // Settings without effect do not get a block, so such objects are written back without an
        // "ocmp" chunk.
        if (!IsDynamicsActive(d) && d.distortionAmount == 0) return 1;
        // For data before version 5600 the switch bits are derived from the settings themselves;
        // later data brings them in the object record. The two lines after this copy the bits into
        // the block's own flags.
        if (ld.trackVersion < 5600) {
            if (IsDynamicsActive(d)) e->ple_Flags2 |= 0x1000;
            if (d.distortionAmount != 0) e->ple_Flags2 |= 0x800;
        }
        if (e->ple_Flags2 & 0x1000) d.flags |= 0x40;
        if (e->ple_Flags2 & 0x800) d.flags |= 0x4;
        if (!e->ple_Dynamics) e->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
        if (e->ple_Dynamics) *e->ple_Dynamics = d;
        return 1;
    }
    if (id == ck::oequ) {
        ChunkRecord r(kObjectEqBytes);
        if (!ReadRecord(ld, c, r)) return 0;
        const int32_t band = r.GetI32(0);
        // The band indexes arrays of four, so a number outside 0 to 3 is dropped without failing
        // the load.
        if (band < 0 || band > 3) return 1;
        EqBandWords eq{};
        ParamEqWords pq{};
        for (int k = 0; k < 3; ++k) eq.eb_Words[k] = r.GetU32(4 + 4 * k);
        eq.eb_Words[3] = r.GetU32(72);
        for (int k = 0; k < 14; ++k) pq.pb_Words[k] = r.GetU32(16 + 4 * k);
        auto* image = static_cast<ObjectEqualizerImage*>(e->ple_Equalizer);
        if (!image) {
            const EqBandWords zeroEq{};
            const ParamEqWords zeroPq{};
            // An all-zero band does not create an equalizer. Once one exists, a zero band is still
            // copied, since it may replace earlier values.
            if (!std::memcmp(&eq, &zeroEq, sizeof eq) && !std::memcmp(&pq, &zeroPq, sizeof pq)) return 1;
            image = static_cast<ObjectEqualizerImage*>(MyGlobalAlloc(kObjectEqualizerBytes, 1));
            if (!image) return 1;
            std::memset(image, 0, kObjectEqualizerBytes);
            e->ple_Equalizer = image;
        }
        image->bands[band] = eq;
        for (int k = 0; k < 14; ++k) image->filters[band].pb_Words[k] = pq.pb_Words[k];
        // Older data has no switch bit for the equalizer, so one active band turns it on.
        if (ld.trackVersion < 5600 && IsEqBandActive(eq)) e->ple_Flags2 |= 0x400;
        return 1;
    }
    if (id == ck::tsur) {
        ChunkRecord r(kSurroundPanFileBytes);
        SurroundPanDefaults(r);
        if (!ReadRecord(ld, c, r)) return 0;
        if (SurroundPanInfo* sp = GetObjectSurroundPan(e, 1)) GetSurroundPan(r, sp);
        return 1;
    }
    if (id == ck::taux) {
        ChunkRecord r(16);
        if (!ReadRecord(ld, c, r)) return 0;
        const int32_t i = r.GetI32(0);
        // Accepts entries within the size announced by the object record; without a send list the
        // chunk has no effect.
        if (e->ple_Sends && i >= 0 && i < e->ple_Sends->sl_Count) {
            e->ple_Sends->sl_Entries[i].se_Target = r.GetI32(4);
            e->ple_Sends->sl_Entries[i].se_Flags = r.GetU32(8);
            e->ple_Sends->sl_Entries[i].se_Level = r.GetI32(12);
        }
        return 1;
    }
    if (id == FourCC("synt") || id == FourCC("obdx") || id == FourCC("nodx") || id == FourCC("hodx") ||
        id == FourCC("odrx")) {
        o.chainKind = id == FourCC("synt") ? 0 : 5;
        return ReadForeignChunk(ld, o, c);
    }
    if (id == kTakeChunk) {
        ChunkRecord r(kTakeBytes);
        r.PutI32(0, -1);
        r.PutI64(8, -1);
        if (ReadChunkRecord(ld.h, c, r) < 0) return 1;  // a damaged take record leaves the object without one
        ObjectExtInfo* x = GetObjectExtInfo(e, 1);
        if (!x) return 1;
        x->oe_Words[kOeTakeTrack] = r.GetI32(0);
        x->oe_Words[kOeRecordTime] = r.GetI32(4);
        const int64_t time = r.GetI64(8);
        // A negative time means none was stored, so the mark stays unset and WriteObjectChunks
        // writes -1 again.
        if (time >= 0) {
            x->oe_Words[kOeOriginalLow] = static_cast<int32_t>(static_cast<uint32_t>(time));
            x->oe_Words[kOeOriginalHigh] = static_cast<int32_t>(static_cast<uint64_t>(time) >> 32);
            x->oe_Words[kOeWaveValid] |= OE_ORIGINAL_SET;
        }
        return 1;
    }
    if (id == FourCC("vstx")) {
        const int r = ReadForeignChunk(ld, o, c);
        // The track is marked when the chunk was read and a hook for foreign chunks exists, so the
        // mark does not appear without one.
        if (r && GetLoadSaveHooks().readForeignChunk && orr.track) orr.track->si_TrackFlags2 |= 0x1000000;
        return r;
    }
    if (id == ck::LIST && c.fccType == ck::AUFX) {
        if (!ReadForeignChunk(ld, o, c)) return 0;
        LoadSaveHooks& hk = GetLoadSaveHooks();
        if (hk.objectChainLoaded) hk.objectChainLoaded(e);
        // A chain without a tempo-pitch effect takes the record's time stretching again.
        const ChunkRecord& rec = orr.rec;
        const float tempo = rec.GetF32(336), pitch = rec.GetF32(348);
        const int32_t algorithm = rec.GetI32(352);
        // Nothing is set for algorithm 0, for neutral tempo and pitch, or for a tempo of 0.
        if (hk.setObjectTempoPitch && algorithm != 0 && (tempo != 1.0f || pitch != 0.0f) && tempo != 0.0f) {
            uint32_t options = 0;
            if (e->ple_Flags2 & 0x40) options |= 1;
            if (e->ple_Flags2 & 0x100000) options |= 2;
            hk.setObjectTempoPitch(e, tempo, pitch, algorithm,
                                   algorithm == 1 ? 521 : algorithm == 8 ? 529 : 545, rec.GetF32(364), options);
        }
        return 1;
    }
    return 1;
}
}  // namespace

// Reads a flat run of chunks in which each "objc" starts an object and the others add to it. It
// returns 0 when the list lock was refused; damage to single chunks and a cancelled list still
// give 1.
int ReadObjectList(ProjectLoad& ld, const RiffChunk& list, SampleInfo* track, int32_t insertPosition, int topLevel) {
    if (!track) return 1;
    ld.dxText.clear();
    ld.dxWord = 0;
    ObjectRead orr{ld, track};
    RiffChunk c;
    while (NextChildChunk(ld.h, &c, &list)) {
        if (c.ckid == ck::objc) {
            ChunkRecord& r = orr.rec;
            // The record is shared by all objects of the list, so it is cleared and given its
            // defaults again each time; otherwise a short record would inherit values from the
            // object before it. MakeObject recognises several of these defaults as "not stored".
            r.Zero();
            r.PutI32(164, -1);
            for (int i = 0; i < 4; ++i) r.PutI32(176 + 4 * i, -1);
            r.PutF32(192, -1.0f);
            r.PutF32(196, -1.0f);
            r.PutU32(200, 0x100000);
            r.PutF32(336, 1.0f);
            r.PutI32(340, -1);
            r.PutI32(344, -1);
            r.PutI32(356, -65535);
            r.PutF32(364, 1.0f);
            const bool wasDamaged = ld.damaged;
            (void)wasDamaged;
            if (ReadChunkRecord(ld.h, c, r) < 0) {
                // A short read inside an object list skips only that chunk.
                orr.object = nullptr;
                SkipChunk(ld.h, &c);
                continue;
            }
            const int32_t version = r.GetI32(412);
            // The version steers how the following curve, dynamics and equalizer chunks are read.
            // A record without one leaves the last known version in force.
            if (version > 0) ld.trackVersion = version;
            if (MakeObject(orr, insertPosition) < 0) break;
        } else {
            const bool wasDamaged = ld.damaged;
            const int read = ReadObjectChunk(orr, c);
            if (ld.lockRefused) break;
            // Damage first reported by this chunk is taken back, so one bad curve or effect does
            // not condemn the project. A mark set earlier in the load stays.
            if (!read && !wasDamaged) {
                ld.damaged = false;
                ld.damagedChunk.clear();
            }
        }
        SkipChunk(ld.h, &c);
    }
    // Applies to the last object made: it is taken out of its group, and the two lowest flag bits
    // are cleared.
    if (topLevel && orr.object) {
        orr.object->ple_Flags &= ~0x3u;
        orr.object->ple_Group = 0;
        orr.object->ple_Half2 = 0;
    }
    if (ld.lockRefused) return 0;
    LoadSaveHooks& hk = GetLoadSaveHooks();
    if (hk.refreshProjectWindow && ld.pi && topLevel) hk.refreshProjectWindow(ld.pi);
    return 1;
}

// An open source gives its bare name, whereas a missing one gives the full path noted during the
// search.
std::string GetObjectSourceName(PlayListEntry* ple) {
    if (!ple) return std::string();
    if (ple->ple_Source) return ple->ple_Source->pi_Name;
    const MissingFiles& mf = GetMissingFiles();
    const int32_t i = ple->ple_LoadIndex - 1;
    if (i < 0 || i >= static_cast<int32_t>(mf.names.size())) return std::string();
    return mf.names[i];
}

// Here n counts from 0, as in the list of missing files, while ple_LoadIndex counts from 1; hence
// the comparison with n + 1. An object that has gained a source no longer counts as using the
// file.
int IsMissingFileUsed(ProjektInfo* pi, int32_t n) {
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT && !e->ple_Source && e->ple_LoadIndex == n + 1) return 1;
    return 0;
}
