// The CD commands: CD markers, automatic indices, TOC checks and files, Make CD,
// Print TOC, the TOC display and the TOC import.
#include "app/cd/CdCommands.h"
#include "app/cd/CdTextEditor.h"
#include "app/cd/CdBurn.h"

#include "app/cd/CursorMan.h"
#include "app/manager/ReportFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <strings.h>

#include "app/bars/TimeDisplay.h"
#include "app/commands/ExternalProgram.h"
#include "app/dialogs/FileDialogs.h"
#include "app/shell/BusyScope.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "app/options/CdWriteOptions.h"
#include "app/settings/SettingsFileKinds.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/sync/SyncState.h"
#include "cd/BurnMessages.h"
#include "cd/CdMarkers.h"
#include "cd/CdProjectFile.h"
#include "cd/DiscSession.h"
#include "cd/CdTextRecord.h"
#include "cd/TocListing.h"
#include "cd/TocStore.h"
#include "edit/markers/MarkerLists.h"
#include "engine/files/AudioReader2.h"
#include "media/AudioReaders.h"
#include "media/CompressedFiles.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/gfx/Objects.h"
#include "storage/wave/WaveMarkers.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/backend/Shell.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"
#include "view/draw/ProjectDraw.h"

namespace pw = plat::win;

namespace {
constexpr int kStrTooNear = 628, kStrIllegalIsrc = 402, kStrNotCdFormat = 606, kStrNoTracks = 21434,
              kStrNotCdRate = 621, kStrDdpNotInstalled = 401, kStrRemoveMarker = 573, kStrSetIndices = 540, kStrIgnore = 1033,
              kStrCancel = 21368, kStrOnTheFlyReload = 689;
// The TOC format flag of the first option word: stored TOC (.TCX) when set.
constexpr uint32_t kTocFormatBit = 0x40000000;
// Indexed by the marker kind that NewCdMarker takes: 0 track, 1 index, 2 pause, 3 end.
// OpenCdProject indexes it with the kind stored in a CD project file, and CdProjectFileOfMarkers
// writes the same numbers, so reordering the table would change the meaning of saved files.
constexpr uint32_t kCdKindBits[4] = {MLE_CDTRACK, MLE_CDINDEX, MLE_CDPAUSE, MLE_CDEND};

// True while some project plays, not necessarily the one being edited.
bool Playing() { return GetPlayProject() != nullptr; }
bool PlainVirtual(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !(pi->pi_Flags & PF_ONEWAVEVIEW); }
// Counts a change for a kind 2 project outside the one-wave view; for other projects it does
// nothing, so callers need not test the kind themselves.
void CountsAsModified(ProjektInfo* pi) {
    if (!PlainVirtual(pi)) return;
    ++pi->pi_Changed;
    CountProjectChange(pi);
}
// The pause ahead of the first track, in samples. It is a program setting rather than a project
// value: ImportTocIntoProject overwrites it, and later TOC exports of whatever project read it
// from here.
int32_t StartPause() { return GetSettings().StartPauseSamples; }

// The marker becomes the current position and the view shows it (the checks point
// the user at the marker they refuse).
void ShowMarker(ProjektInfo* pi, const MarkerListEntry* m) {
    // The cursor goes to the marker first, then the view is centred on that position. The checks
    // call this before their message box, so the refused marker is already visible while the user
    // reads the text.
    SetCursorPosition(pi, m->mle_Start, 0, -1);
    CenterViewOnPosition(pi, nullptr, m->mle_Start, 1, 1);
}

std::string PositionText(ProjektInfo* pi, int32_t pos) {
    char text[TIME_TEXT_SIZE] = "";
    FormatPosition(pi, pos, text, 0, 0, 0);
    return text;
}

// Falls back to the folder part of the project's file name when the project has no folder of its
// own. The result has its closing backslash, so callers append a file name directly.
std::string ProjectFolder(ProjektInfo* pi) {
    std::string folder = pi->pi_Folder;
    if (folder.empty()) {
        std::string name;
        SplitFolderAndName(GetProjektFileName(pi), &folder, &name);
    }
    AddBackslash(&folder);
    return folder;
}

std::string ProjectName(ProjektInfo* pi) {
    std::string folder, name;
    SplitFolderAndName(GetProjektFileName(pi), &folder, &name);
    // The last dot counts: "Live.Set.VIP" gives "Live.Set", and a name without a dot is returned
    // whole.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Saves bytes through a temporary file and a rename; false when that fails.
bool SaveFileBytes(const std::string& windowsPath, const std::string& bytes) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    std::error_code ec;
    // Errors of this step and of the permission change go into ec and are not examined. A folder
    // that could not be made shows up as the failed open below, and a target that does not exist
    // yet has no permissions to change.
    std::filesystem::create_directories(std::filesystem::path(local).parent_path(), ec);
    std::filesystem::permissions(local, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    const std::string temp = local + ".tmp";
    {
        // The block ends the stream's life before the rename, so the temporary file is closed and
        // complete when it takes over the target name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Written bytes may still sit in the stream's buffer, so a full disk can show up only at
        // the flush. Returning here keeps the old target file untouched.
        if (!out.flush()) return false;
    }
    if (std::rename(temp.c_str(), local.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void ShowTocMessages(const std::vector<TocMessage>& msgs) {
    for (const TocMessage& m : msgs) {
        const std::string caption = LoadResString(m.caption, "");
        // The notice of a file cut where it overlaps another carries the information icon.
        const uint32_t icon = m.id == 8116 ? pw::MB_ICONINFORMATION : pw::MB_ICONERROR;
        ShowMessage(caption + "\n\n" + m.text, icon | 0x2000);
    }
}

// The date in the short form of the current C locale, for the heading of the TOC listing.
std::string Today() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    std::strftime(text, sizeof text, "%x", std::localtime(&now));
    return text;
}
}  // namespace

bool TocFormatStored() { return (GetSettings().Flags & kTocFormatBit) != 0; }

// Changes the program-wide setting. Besides the dialog's format buttons, MakeCd sets it when
// burning on the fly, so the dialog opens with the stored format selected the next time.
void SetTocFormatStored(bool stored) {
    uint32_t& flags = GetSettings().Flags;
    flags = stored ? flags | kTocFormatBit : flags & ~kTocFormatBit;
}

// Places one CD marker and returns it, or null when the kind is out of range, the place is taken
// or too close to another track, or no entry could be made. With usePos the position is pos;
// without it a running playback supplies the position, so a marker can be dropped while listening.
// Callers that place many markers pass refresh 0 and redraw once at the end.
MarkerListEntry* NewCdMarker(ProjektInfo* pi, int32_t kind, const char* name, int32_t pos, int quiet, int moveCursor,
                             int usePos, int refresh, int keepFirstTrack) {
    if (!pi || kind < 0 || kind > 3) return nullptr;
    // Pause and end markers round up to a CD frame, so that the audio before them is not cut. At
    // 44.1 kHz a frame is 588 samples: an end asked for at 1000 goes to 1176.
    const int up = kind >= 2 ? 1 : 0;
    const bool fromPos = usePos || !Playing();
    int32_t p = RoundToCdFrame(pi, fromPos ? pos : GetPlayPosition(pi), up);
    // Taken before anything is inserted: the first CD marker of a project needs a full window
    // update further down, later ones just the rulers and the caption.
    const bool hadCd = CountCdMarkers(pi, 0) > 0;
    // The first track of a CD starts the programme at the project start.
    if (fromPos && kind == 0 && CountCdMarkers(pi, 1) == 0 && !keepFirstTrack && !(pi->pi_Flags & PF_BONUSTRACKS) &&
        !(CdOptionFlags() & CDOPT_RELATIVE_TIME)) {
        // Example at 44.1 kHz: a first track asked for at 88200 (2 s) moves to 0. One at 441000
        // (10 s) stays, and a track at 0 is made ahead of it unless a marker stands there. That
        // inner call has position 0, so it takes the first branch and does not recurse again.
        if (SamplesToMs(pi, pos) < 4000) p = 0;
        else if (!FindMarkerAt(pi, 0, 0, 0))
            NewCdMarker(pi, 0, quiet ? "" : name, 0, quiet, 0, 1, 0, 0);
    }
    // A disc has one end. Placing a new end replaces the old one, and a track at or behind the old
    // end removes it, since the programme now runs further. The current-marker pointer is cleared
    // with it, as the entry it pointed to is gone.
    if (MarkerListEntry* end = FindCdEndMarker(pi); end && (kind == 3 || (kind == 0 && p >= end->mle_Start))) {
        DeleteCursorEntry(pi, end, 0);
        if (pi->pi_CurrentMarker == end) pi->pi_CurrentMarker = nullptr;
    }
    MarkerListEntry* at = FindMarkerAt(pi, p, 0, 0);
    // An index or pause is refused just where one of its own kind stands, so an index may share a
    // position with a track. Tracks and ends are refused on a track marker and wherever the
    // spacing check objects.
    if (kind == 1 && IsCdIndexMarker(at)) return nullptr;
    if (kind == 2 && IsCdPauseMarker(at)) return nullptr;
    if ((kind == 0 || kind == 3) && (IsCdTrackMarker(at) || !CheckCdTrackSpacing(pi, nullptr, p, quiet ? 0 : 1)))
        return nullptr;
    RangeRequest rq;
    // Start and end are equal: a marker is a range request of zero length.
    rq.rr_Start = rq.rr_End = p;
    rq.rr_Name = name ? name : "";
    rq.rr_Mode = 1;
    MarkerListEntry* m = NewCursorEntry(pi, rq, 0);
    if (!m) return nullptr;
    // The new entry becomes a CD marker through this flag. It must be set before the renumbering,
    // which has to see the entry's kind to number it.
    m->mle_Flags |= kCdKindBits[kind];
    RenumberCdMarkers(pi);
    // During playback the marked range stays where it is, so dropping markers while listening does
    // not disturb it.
    if (moveCursor && !Playing()) {
        RangeInfo r = pi->pi_RangeInfo;
        r.ri_Left = r.ri_Right = p;
        SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    }
    CountsAsModified(pi);
    if (refresh) {
        if (hadCd) {
            DrawTimeRulers(pi);
            UpdateProjectCaption(pi);
        } else {
            UpdateProjectWindow(pi, 0);
        }
        NotifyMarkerChanged(pi, m, 1);
    }
    return m;
}

void RemoveAllCdMarkers(ProjektInfo* pi) {
    if (!pi) return;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m;) {
        // The successor is fetched before the entry can be deleted; reading it afterwards would go
        // through a removed entry.
        MarkerListEntry* next = NextOf(m);
        if (m->mle_Flags & MLE_CDKINDS) DeleteCursorEntry(pi, m, 0);
        m = next;
    }
    // Cleared whatever kind of marker was selected, so that it cannot point to one of the deleted
    // entries.
    pi->pi_CurrentMarker = nullptr;
    RenumberCdMarkers(pi);
    NotifyMarkerChanged(pi, nullptr, 2);
    CreateUndoProjekt(pi, kStrRemoveMarker, 0, 0);
    UpdateProjectWindow(pi, 0);
}

// Decides which companion program PrintToc starts: the TOC printing program when the option is
// set, the cover editor otherwise. It also goes into the TOC text made from the markers.
bool IsTocPrinterEnabled() { return GetOptionValue(51) != 0; }

// Removes the current marker, of whatever kind, and returns 1; returns 0 when none is selected or
// the selected one is no longer in the list.
int RemoveSelectedMarker(ProjektInfo* pi) {
    if (!pi || !pi->pi_CurrentMarker) return 0;
    // The current marker is looked up in the list and used only when found there, so a pointer
    // left over from a removed entry is compared but not followed.
    MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]);
    while (m && m != pi->pi_CurrentMarker) m = NextOf(m);
    if (!m) return 0;
    // A tempo marker moves the objects: their musical positions are kept across the
    // new tempo map.
    const bool tempo = (m->mle_Flags & MLE_TEMPO_MARKER) != 0;
    // Must run before the deletion, while the old tempo map still tells which musical position
    // belongs to an object's sample position.
    if (tempo) StoreMusicalPositions(pi, nullptr);
    DeleteCursorEntry(pi, m, 0);
    pi->pi_CurrentMarker = nullptr;
    RenumberCdMarkers(pi);
    // Without the list lock the map stays as it was and nothing is moved to it.
    if (tempo && UpdateTempoMap(pi, 0, nullptr)) ApplyMusicalPositions(pi, nullptr, nullptr, 0);
    if (pi->pi_Kind == 2) ++pi->pi_ChangeCount;
    NotifyMarkerChanged(pi, nullptr, 2);
    CreateUndoProjekt(pi, kStrRemoveMarker, 0, 0);
    UpdateProjectWindow(pi, 0);
    UpdateProjectCaption(pi);
    return 1;
}

namespace {
// The texts of a WAVE file's "LIST" "INFO" chunk by their chunk ids (read-only; a cut
// or damaged file gives what it holds whole).
std::map<std::string, std::string> CdWaveInfoTexts(const std::string& windowsPath) {
    // Walks the RIFF chunks until the first "INFO" list and returns its texts. Anything that is
    // not a RIFF WAVE file gives an empty map, so callers need no separate error path.
    std::map<std::string, std::string> out;
    std::ifstream f(plat::os::ToLocalPath(windowsPath), std::ios::binary);
    char head[12];
    if (!f.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return out;
    auto le32 = [](const char* p) {
        return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
    };
    char chunk[8];
    while (f.read(chunk, 8)) {
        const uint32_t size = le32(chunk + 4);
        // RIFF chunks are padded to an even length: a size of 5 advances by 6. The sum is made in
        // 64 bits, so the largest 32-bit size does not wrap round to a position already read.
        const std::streamoff next = f.tellg() + static_cast<std::streamoff>((static_cast<uint64_t>(size) + 1) & ~1ull);
        char type[4];
        // The list type is read only for a "LIST" chunk of plausible size; the limit of 1 MB keeps
        // a damaged size field from asking for a huge buffer. The type's four bytes belong to the
        // chunk size, hence size - 4 for the body.
        if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4 && size < (1u << 20) && f.read(type, 4) &&
            std::memcmp(type, "INFO", 4) == 0) {
            std::vector<char> body(size - 4);
            if (!f.read(body.data(), static_cast<std::streamsize>(body.size()))) return out;
            for (size_t at = 0; at + 8 <= body.size();) {
                const uint32_t n = le32(body.data() + at + 4);
                // The loop condition guarantees at + 8 <= body.size(), so the subtraction cannot
                // go below zero. An entry that claims more than is left ends the walk, and the
                // texts before it are kept.
                if (n > body.size() - at - 8) break;
                const char* text = body.data() + at + 8;
                // The text ends at its first NUL or at the entry's length, whichever comes first,
                // so an unterminated text does not run into the next entry.
                out[std::string(body.data() + at, 4)] = std::string(text, strnlen(text, n));
                // Entries inside the list are padded in the same way: a text of 5 bytes moves on
                // by 8 + 6 = 14.
                at += 8 + ((static_cast<size_t>(n) + 1) & ~static_cast<size_t>(1));
            }
            return out;
        }
        // A short read of the list type sets the stream's fail state, which would block the seek.
        // The seek is absolute, so it does not matter whether the type was read; a position behind
        // the end of the file ends the loop at the next read.
        f.clear();
        f.seekg(next);
    }
    return out;
}

// The tags of an object's source file become the CD-TEXT of the track: title, artist
// as performer, comments as message (the source's information texts, else the file's
// "INFO" chunk).
void SourceTagsToCdText(ProjektInfo* pi, MarkerListEntry* m, ProjektInfo* source) {
    if (!source) return;
    // Pairs the index of a project's information text with the chunk id holding the same text in a
    // WAVE file and the CD-TEXT field that takes it.
    const struct {
        int index;
        const char* id;
        CdTextField field;
    } tags[] = {{0, "INAM", CdTextField::Title}, {8, "IART", CdTextField::Performer}, {1, "ICMT", CdTextField::Message}};
    std::map<std::string, std::string> fromFile;
    bool fileRead = false;
    for (const auto& tag : tags) {
        const char* own = GetInfoString(source, tag.index);
        std::string text = own ? own : "";
        if (text.empty()) {
            // The file is opened at most once, and not at all when the source project supplies all
            // three texts itself. The flag is set even without a result, so a file without texts
            // is not read again.
            if (!fileRead) {
                const char* name = GetProjektFileName(source);
                if (name && *name) fromFile = CdWaveInfoTexts(name);
                fileRead = true;
            }
            text = fromFile[tag.id];
        }
        if (text.empty()) continue;
        const CdTextField field = tag.field;
        // Reached only with a text in hand, so this function does not create a CD-TEXT record for
        // a track whose source has no tags.
        uint8_t* record = EnsureTrackCdText(m);
        if (!record) return;
        CdTextSet(record, field, text);
        pi->pi_Flags |= PF_CDTEXT;
    }
}

// A text field of an ID3v1 tag without its padding (NULs and trailing spaces).
std::string Id3v1Field(const uint8_t* tag, int from, int to) {
    // Both ends are inclusive: 3 to 32 is a field of 30 bytes. The cut at the first NUL comes
    // before the spaces are trimmed, because spaces may stand ahead of the NUL padding.
    std::string text(reinterpret_cast<const char*>(tag + from), static_cast<size_t>(to - from + 1));
    text.resize(strnlen(text.c_str(), text.size()));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Names the object and, with it, the CD track made for it.
void NameObjectAndTrack(PlayListEntry* o, MarkerListEntry* track, const std::string& title) {
    // Names are limited to 127 characters, the same limit the other marker names in this code get.
    // Either pointer may be null, and that part is then skipped.
    std::string name = title.substr(0, 127);
    if (o) SetObjectName(o, name.c_str());
    if (track) SetMarkerName(track, name.c_str());
}

// The Ogg or ID3v1 tags of the object's source file for its new CD track: the reader
// the source project reads through when it keeps one, else a reader of its own.
void SourceFileTagsToCdText(ProjektInfo* pi, PlayListEntry* o, MarkerListEntry* m) {
    ProjektInfo* source = o ? o->ple_Source : nullptr;
    const char* name = source ? GetProjektFileName(source) : nullptr;
    if (!name || !*name) return;
    // An ID3v1 tag settles the matter: when one is found, the Vorbis comments are not looked at.
    if (ReadId3v1Tag(pi, o, name, m)) return;
    AudioReader2* reader = GetProjectSourceReader(source);
    StreamInfo info{};
    if (reader && reader->GetFormat(&info, 1) == READER_S_OK && info.fileKind == 6) {
        ApplyVorbisComments(pi, o, reader, m);
        return;
    }
    const std::string ext = std::filesystem::path(plat::os::ToLocalPath(name)).extension().string();
    // Opening a second reader costs file access, so it is done just for names ending in ".ogg", in
    // whatever case.
    if (strcasecmp(ext.c_str(), ".ogg") != 0) return;
    int32_t kind = 0;
    std::unique_ptr<AudioReader2> own(CreateAudioReader(name, &kind, 1));
    if (own && own->Open(name, nullptr, 0, nullptr) == READER_S_OK) {
        ApplyVorbisComments(pi, o, own.get(), m);
        own->Close();
    }
}
}  // namespace

// Sorts "KEY=value" comments into the object's name, the CD title and the track's CD-TEXT. pi, o
// and track may each be null; what belongs to them is then left out. Returns 0 when the reader has
// no comments, and 1 once the list was gone through, even if none of the keys was of use.
int ApplyVorbisComments(ProjektInfo* pi, PlayListEntry* o, AudioReader2* reader, MarkerListEntry* track) {
    StreamInfo info{};
    if (!reader || reader->GetFormat(&info, 1) != READER_S_OK || !info.commentList || info.commentCount == 0) return 0;
    for (uint32_t i = 0; i < info.commentCount; ++i) {
        const char* comment = info.commentList[i];
        // The first equals sign separates key and value, so "TITLE=A=B" gives the value "A=B". An
        // entry without one is passed over.
        const char* eq = comment ? std::strchr(comment, '=') : nullptr;
        if (!eq) continue;
        const std::string key(comment, static_cast<size_t>(eq - comment));
        const std::string value(eq + 1);
        // Vorbis comment keys are not case-sensitive, so "Artist" and "ARTIST" match alike.
        auto is = [&key](const char* k) { return strcasecmp(key.c_str(), k) == 0; };
        if (is("TITLE")) {
            NameObjectAndTrack(o, track, value);
            continue;
        }
        if (is("ALBUM")) {
            if (pi) SetProjectCdTitle(pi, value);
            continue;
        }
        uint8_t* record = track ? EnsureTrackCdText(track) : nullptr;
        if (!record) continue;
        // A genre is stored only when its value starts with a digit: "17" is stored as 17, while
        // "Rock" falls through to the last branch. That branch skips the rest of the loop body, so
        // an unused key does not switch the project's CD-TEXT on.
        if (is("ARTIST"))
            CdTextSet(record, CdTextField::Performer, value);
        else if (is("DATE"))
            CdTextSet(record, CdTextField::Closed, value);
        else if (is("DESCRIPTION"))
            CdTextSet(record, CdTextField::Message, value);
        else if (is("GENRE") && !value.empty() && value[0] >= '0' && value[0] <= '9')
            CdTextSetU16(record, kCdTextId3GenreAt, static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 10)));
        else
            continue;
        if (pi) pi->pi_Flags |= PF_CDTEXT;
    }
    return 1;
}

// Returns 1 when a tag was found, whether or not its fields held text, and 0 without one;
// SourceFileTagsToCdText relies on this to decide about further readers. pi, o and track may be
// null.
int ReadId3v1Tag(ProjektInfo* pi, PlayListEntry* o, const char* path, MarkerListEntry* track) {
    if (!path) return 0;
    std::ifstream f(plat::os::ToLocalPath(path), std::ios::binary | std::ios::ate);
    if (!f) return 0;
    const std::streamoff size = f.tellg();
    // A tag is 128 bytes long, so a shorter file cannot hold one, and the arithmetic below would
    // go negative.
    if (size < 128) return 0;
    // The tag's last 100 possible places, from the file's last 128 bytes backwards.
    const std::streamoff span = std::min<std::streamoff>(size, 128 + 99);
    std::vector<uint8_t> tail(static_cast<size_t>(span));
    f.seekg(size - span);
    if (!f.read(reinterpret_cast<char*>(tail.data()), span)) return 0;
    const uint8_t* tag = nullptr;
    // For a file of at least 227 bytes, at runs from 99 down to 0. Starting at span - 128 keeps
    // the whole tag inside the buffer wherever it is found, so the fixed field offsets below need
    // no checks. The match nearest the end of the file wins.
    for (std::streamoff at = span - 128; at >= 0 && !tag; --at)
        if (std::memcmp(tail.data() + at, "TAG", 3) == 0) tag = tail.data() + at;
    if (!tag) return 0;
    // Offsets within the tag, both ends included. A version 1.1 tag puts a NUL and a track number
    // at the end of the comment; the field stops at that NUL, so the number does not get into the
    // text.
    const std::string title = Id3v1Field(tag, 3, 32), artist = Id3v1Field(tag, 33, 62), album = Id3v1Field(tag, 63, 92),
                      year = Id3v1Field(tag, 93, 96), comment = Id3v1Field(tag, 97, 126);
    // Empty fields are skipped here and below, so a blank tag field does not wipe a name or text
    // that is already there.
    if (!title.empty()) NameObjectAndTrack(o, track, title);
    if (pi && !album.empty()) {
        SetProjectCdTitle(pi, album);
        pi->pi_Flags |= PF_CDTEXT;
    }
    uint8_t* record = track ? EnsureTrackCdText(track) : nullptr;
    if (record) {
        if (!artist.empty()) CdTextSet(record, CdTextField::Performer, artist);
        if (!year.empty()) CdTextSet(record, CdTextField::Closed, year);
        if (!comment.empty()) CdTextSet(record, CdTextField::Message, comment);
        if (pi && (!artist.empty() || !year.empty() || !comment.empty())) pi->pi_Flags |= PF_CDTEXT;
    }
    // 255 is the tag's "no genre".
    if (tag[127] != 255) {
        if (record) CdTextSetU16(record, kCdTextId3GenreAt, tag[127]);
        // The genre goes to the disc's record as well as the track's. With several tagged objects,
        // the disc keeps the genre of the one read last.
        if (uint8_t* disc = pi ? EnsureDiscCdText(pi) : nullptr) CdTextSetU16(disc, kCdTextId3GenreAt, tag[127]);
    }
    return 1;
}

// Makes CD tracks from object starts. With a range that covers arranger tracks, the tracks in it
// are used; otherwise just the first one that holds objects. Objects in one group, and crossfaded
// ones if the option says so, share a CD track. Pauses at object ends are optional, and a CD end
// marker closes the programme. The whole run is one undo step.
void SetTrackIndicesOnObjectEdges(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return;
    const bool emptyNames = GetQor4App().GetProfileInt("Setup", "EmptyNamesForSetTrackIndices", 0) != 0;
    const int32_t offset = GetSettings().CDAutoTimeOffset;
    const RangeInfo range = pi->pi_RangeInfo;
    // The range may have been drawn from right to left, so its edges are put in order first.
    const int32_t lo = std::min(range.ri_Left, range.ri_Right), hi = std::max(range.ri_Left, range.ri_Right);
    const bool hasRange = lo != hi;
    const bool span = hasRange && range.ri_StartChannel >= 0 && range.ri_EndChannel >= 0;
    const uint32_t options = CdOptionFlags();
    // lastEnd follows the objects of the tracks considered, in list order. audibleEnd is the
    // latest object end on the tracks that are not hidden, considered or not. The later of the two
    // becomes the CD end, so accompaniment on other tracks is not cut off.
    int32_t lastEnd = 0, audibleEnd = 0;
    int index = 0;
    bool firstWithObjects = true;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        PlayListEntry* first = nullptr;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && !first; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) first = o;
        if (!(t->si_TrackFlags & TF_HIDDEN))
            for (PlayListEntry* o = first; o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) audibleEnd = std::max(audibleEnd, o->ple_EndZeit);
        bool considered;
        if (span) {
            considered = index >= std::min(range.ri_StartChannel, range.ri_EndChannel) &&
                         index <= std::max(range.ri_StartChannel, range.ri_EndChannel);
        } else {
            // Evaluated before the flag is cleared, so exactly the first track with objects
            // passes; empty tracks ahead of it do not use up the chance.
            considered = first && firstWithObjects;
            if (first) firstWithObjects = false;
        }
        if (!considered) continue;
        PlayListEntry* previous = nullptr;
        for (PlayListEntry* o = first; o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            // The offset puts the marker ahead of the object: a start at 10000 with an offset of
            // 441 gives 9559.
            const int32_t at = o->ple_StartZeit - offset;
            // Group 0 means no group, so two ungrouped objects do not count as belonging together.
            // The comparison is with the object directly before.
            const bool sameGroup = previous && o->ple_Group != 0 && o->ple_Group == previous->ple_Group;
            // With the option set, objects that overlap or just touch are treated as one run, and
            // the later one gets no track of its own.
            const bool crossfade = (options & CDOPT_NO_CROSSFADES) && previous && previous->ple_EndZeit >= o->ple_StartZeit;
            if ((!hasRange || (lo <= at && at < hi)) && !sameGroup && !crossfade) {
                // The marker must lie inside the project. An object at 100 with an offset of 441
                // would land at -341 and goes to 0 instead.
                const int32_t p = std::max(0, std::min(at, pi->pi_Length - 1));
                MarkerListEntry* existing = FindMarkerAt(pi, at, 0, 0);
                if (!IsCdTrackMarker(existing)) {
                    std::string name = o->ple_Name ? o->ple_Name : "";
                    if (name.size() > 127) name.resize(127);
                    // Placed quietly and without a redraw, as the screen is brought up to date
                    // once after the loop. keepFirstTrack is 0, so the rule about the first track
                    // applies: if the first object starts late, the disc may still get a track at
                    // the project start.
                    if (MarkerListEntry* m = NewCdMarker(pi, 0, name.c_str(), p, 1, 0, 1, 0, 0)) {
                        // The order matters: the source's information texts go in first, then the
                        // tags inside the file, which may also rename object and track. An empty
                        // name is set last, or the tags would fill it again; the CD-TEXT stays.
                        SourceTagsToCdText(pi, m, o->ple_Source);
                        SourceFileTagsToCdText(pi, o, m);
                        if (emptyNames) SetMarkerName(m, "");
                    }
                }
            }
            // Updated for objects that got no marker too, so in a chain of grouped or crossfaded
            // objects each one is measured against its direct neighbour.
            lastEnd = o->ple_EndZeit;
            previous = o;
        }
        // A second pass, because a pause needs both neighbours: it stands at the end of one object
        // if that lies before the next one's marker position. The last object has no successor and
        // gets none; the CD end marker closes it.
        if (options & CDOPT_PAUSES_ON_ENDS) {
            PlayListEntry* a = nullptr;
            for (PlayListEntry* o = first; o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                if (a) {
                    const int32_t g = a->ple_EndZeit;
                    const int32_t m = RoundToCdFrame(pi, static_cast<int64_t>(o->ple_StartZeit) - offset, 1);
                    const bool sameGroup = a->ple_Group != 0 && a->ple_Group == o->ple_Group;
                    if (g < m && (!hasRange || (lo <= g && g < hi)) && !sameGroup && g >= 0 && g < pi->pi_Length &&
                        !IsCdPauseMarker(FindMarkerAt(pi, g, 0, 0))) {
                        // Made directly instead of through NewCdMarker, so the pause stands
                        // exactly on the object's end. CdProjectFileOfMarkers moves a pause to the
                        // next whole frame when it writes it out.
                        RangeRequest rq;
                        rq.rr_Start = rq.rr_End = g;
                        rq.rr_Mode = 1;
                        if (MarkerListEntry* made = NewCursorEntry(pi, rq, 0)) {
                            made->mle_Flags |= MLE_CDPAUSE;
                            NotifyMarkerChanged(pi, made, 1);
                        }
                    }
                }
                a = o;
            }
        }
    }
    const int32_t end = std::max(lastEnd, audibleEnd);
    // NewCdMarker removes an existing end marker first, so running the command again moves the end
    // instead of adding a second one.
    if (end > 0) NewCdMarker(pi, 3, "", end, 1, 0, 1, 1, 0);
    RenumberCdMarkers(pi);
    DrawTimeRulers(pi);
    if (CountCdMarkers(pi, 0) > 0) UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, kStrSetIndices, 0, 0);
}

int CheckCdTrackDistances(ProjektInfo* pi) {
    if (!pi) return 0;
    // A CD track lasts at least four seconds: 176400 samples at 44.1 kHz. A distance of exactly
    // that passes, 176399 does not. A project without a valid rate is measured as 44.1 kHz.
    const int64_t minimum = static_cast<int64_t>(pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100) * 4;
    MarkerListEntry* previous = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!IsCdTrackMarker(m)) continue;
        // The distance is taken between neighbouring track markers of the list, which must
        // therefore be in order of position. The first pair that is too close ends the check.
        if (previous && m->mle_Start - previous->mle_Start < minimum) {
            ShowMarker(pi, m);
            char text[300];
            std::snprintf(text, sizeof text, LoadResString(kStrTooNear, ""), static_cast<long>(m->mle_Value1));
            ShowMessage(text, pw::MB_ICONEXCLAMATION);
            return 0;
        }
        previous = m;
    }
    return 1;
}

// Checks pauses and ISRC codes in one walk and returns 1 when a TOC may be written. On a refusal
// it has already shown the marker and a message, so callers just stop.
int ValidateCdToc(ProjektInfo* pi) {
    if (!pi) return 0;
    bool pauseSeen = false, checkDuplicates = true;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (IsCdPauseMarker(m)) {
            if (pauseSeen) {
                ShowMarker(pi, m);
                ShowMessage("Illegal TOC at " + PositionText(pi, m->mle_Start) +
                                "\n\n2 Pause Marker cannot be one after the other between tracks !\nPlease remove one Pause.",
                            pw::MB_ICONEXCLAMATION);
                return 0;
            }
            // Stays set until the next track marker. Index and end markers in between do not clear
            // it, so pause, index, pause is refused as well.
            pauseSeen = true;
            continue;
        }
        if (!IsCdTrackMarker(m)) continue;
        pauseSeen = false;
        // The array is zeroed and one byte longer than what is copied, so the code is terminated
        // even when the marker's field is full.
        char isrc[20] = {};
        std::memcpy(isrc, m->mle_CdData, 19);
        if (!CheckIsrc(isrc)) {
            ShowMarker(pi, m);
            char insert[120], text[600];
            std::snprintf(insert, sizeof insert, "  -  Track %d  -  %s", m->mle_Value1, PositionText(pi, m->mle_Start).c_str());
            std::snprintf(text, sizeof text, LoadResString(kStrIllegalIsrc, ""), insert);
            ShowMessage(text, pw::MB_ICONEXCLAMATION);
            return 0;
        }
        // Tracks without an ISRC cannot be duplicates of one another.
        if (!*isrc || !checkDuplicates) continue;
        int other = 0;
        for (MarkerListEntry* o = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); o; o = NextOf(o)) {
            if (!IsCdTrackMarker(o)) continue;
            // Counts the track markers from the head of the list, so at a match it holds the
            // number of the other track for the message.
            ++other;
            if (o == m || strncasecmp(MarkerIsrc(o), isrc, 20) != 0) continue;
            ShowMarker(pi, o);
            char text[300];
            std::snprintf(text, sizeof text, "Error in TOC at %s\n\nSame ISRC code on track %d and on track %d !",
                          PositionText(pi, o->mle_Start).c_str(), m->mle_Value1, other);
            if (TwoChoiceRequester(text, kStrIgnore, kStrCancel, nullptr, 0) != 1) return 0;
            // Ignore covers further duplicates in this run, so the question comes once. Malformed
            // codes and double pauses on later tracks are still refused.
            checkDuplicates = false;
            break;
        }
    }
    return 1;
}

// Checks the markers, builds the TOC text and saves it in the plain or the stored form. Returns 1
// when a file was written. The path can end up different from the one given, so a caller that
// needs the file should ask for it through written, as PrintToc does.
int WriteTocFromMarkers(ProjektInfo* pi, bool onTheFly, const std::string& givenPath, int pauseMode, bool stored,
                        std::string* written) {
    if (!pi || !CheckCdTrackDistances(pi) || !ValidateCdToc(pi)) return 0;
    std::string path = givenPath.empty() ? ProjectFolder(pi) + ProjectName(pi) : givenPath;
    // A given name that has the extension already keeps it as written ("Print.toc").
    const char* extension = stored ? ".TCX" : ".TOC";
    // Other endings are replaced: "Disc.toc" with the stored form becomes "Disc.TCX". The
    // comparison ignores case.
    if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, extension) != 0) SetFileExtension(&path, extension, 1);
    TocFromMarkers o;
    o.stored = stored;
    o.onTheFly = onTheFly;
    o.pauseMode = pauseMode;
    o.tocPrinter = IsTocPrinterEnabled();
    o.startPause = StartPause();
    o.cdStartOffset = pi->pi_CdStartOffset;
    if (!stored) {
        // The project's information texts, comments and subject on one line.
        const std::pair<const char*, int> keys[] = {{"ARTIST", 8},   {"TITLE", 0},    {"COPYRIGHT", 7},
                                                    {"COMMENTS", 1}, {"SUBJECT", 2},  {"KEYWORDS", 3},
                                                    {"SOFTWARE", 4}, {"ENGINEER", 5}, {"TECHNICAN", 6}};
        for (const auto& [key, index] : keys) {
            const char* t = GetInfoString(pi, index);
            std::string text = t ? t : "";
            if (index == 1 || index == 2) {
                std::string flat;
                // Windows line ends turn into one space: "a\r\nb" becomes "a b". A line break left
                // inside would split the entry over two lines of the TOC.
                for (char c : text)
                    if (c != '\r') flat += c == '\n' ? ' ' : c;
                text = flat.substr(0, 771);
            }
            o.infoTexts.emplace_back(key, text);
        }
    }
    const std::string text = TocTextFromMarkers(pi, o);
    std::string bytes = text;
    if (stored) {
        // The stored form holds at most 65520 bytes of text; the encoder cuts the rest.
        const std::vector<uint8_t> file = EncodeStoredToc(text);
        bytes.assign(file.begin(), file.end());
    }
    if (!SaveFileBytes(path, bytes)) {
        // A stored TOC that cannot be saved in its place, such as a write-protected folder, goes
        // to the temporary folder under the same name. A plain TOC has no such second chance.
        if (!stored) return 0;
        std::string folder, name;
        SplitFolderAndName(path, &folder, &name);
        path = std::string(GetTempFolder()) + name;
        if (!SaveFileBytes(path, bytes)) return 0;
    }
    if (written) *written = path;
    return 1;
}

namespace {
bool IsCdWaveFormat(ProjektInfo* pi);
}  // namespace

namespace {
// The companion programs looked for in the program folder.
const char* const kDdpExportTool = "DDPExport";
const char* const kCdTroubleshootingTool = "CDTroubleshooting";
const char* const kTocPrintTool = "TocPrint";
const char* const kCoverEditorTool = "CoverEditor";

// The companion programs are named without an extension and looked for directly in the program
// folder.
std::string CdToolPath(const char* tool) {
    std::string folder = plat::os::ToLocalPath(GetEngineSettings().ProgramFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + tool;
}

// Starts a tool of the program folder with the arguments; a failed start is reported
// as a failed program start is.
int StartCdTool(const char* tool, const std::vector<std::string>& args) {
    // The program comes first and each argument stays an element of its own, so a path with spaces
    // is not split up here.
    std::vector<std::string> argv{CdToolPath(tool)};
    argv.insert(argv.end(), args.begin(), args.end());
    const int err = pw::SpawnProgram(argv);
    if (err) WinExecErrorMessage(StartResultFromError(err));
    return err == 0;
}
}  // namespace

bool IsDdpToolInstalled() {
    // Looked up once for a program folder.
    static std::string checkedFor;
    static bool installed = false;
    const std::string path = CdToolPath(kDdpExportTool);
    // The path ends in the tool's name and is therefore not empty, so the first call does look it
    // up. After that the answer stays until the program folder changes.
    if (path != checkedFor) {
        checkedFor = path;
        installed = std::filesystem::is_regular_file(path);
    }
    return installed;
}

// Writes a CD project file for a wave project and starts the export tool with it. Returns 1 once
// the file is written; a tool that fails to start has reported that itself and does not change the
// result.
int ExportDdp(ProjektInfo* pi, const std::string& tcdPath) {
    if (!pi) return 0;
    if (!IsDdpToolInstalled()) {
        ShowMessageRes(kStrDdpNotInstalled, pw::MB_ICONEXCLAMATION);
        return 0;
    }
    const std::string wave = GetProjektFileName(pi);
    CdAudioFileInfo info;
    if (!ProbeCdAudioFile(wave, &info) || !info.hasHeader) return 0;
    // Must be set before the project file is built, because the marker times written to it count
    // from this offset. With bonus tracks the disc starts at the project start, ahead of the first
    // track marker.
    pi->pi_CdStartOffset = (pi->pi_Flags & PF_BONUSTRACKS) ? 0 : GetFirstCdTrackPosition(pi);
    const std::vector<uint8_t> file = CdProjectFileOfMarkers(pi, wave, static_cast<uint32_t>(info.dataOffset),
                                                             static_cast<uint32_t>(info.dataLength));
    if (file.empty() || !SaveFileBytes(tcdPath, std::string(file.begin(), file.end()))) return 0;
    // Without audio data the file is still written, but there is nothing for the tool to export.
    if (info.dataLength) StartCdTool(kDdpExportTool, {plat::os::ToLocalPath(tcdPath)});
    return 1;
}

namespace {
// The "Make CD" dialog: mode radio group (297..299), external program, TOC format.
class CMakeCDMode : public pw::DialogWindow {
public:
    CMakeCDMode(ProjektInfo* pi, int mode, int external) : DialogWindow(199), mode_(mode), external_(external), pi_(pi) {}
    // Both carry the last choice into the dialog and the user's choice out of it; they change only
    // when OK is pressed. The mode is the offset of the checked button from control 297.
    int mode_ = -1, external_ = 0;
    // Filled only when the dialog ends with result 95; MakeCd then writes the TOC to this path.
    std::string exportPath;

protected:
    bool OnInitDialog() override {
        pw::HWND h = Handle();
        // Burning on the fly needs a 44.1 kHz project, as the audio is written without a rate
        // conversion. At other rates its button is disabled and the whole-file mode is checked
        // instead.
        const bool rate = pi_->pi_SampleRate == 44100;
        pw::CheckDlgButton(h, 297, mode_ == 0 && rate ? 1 : 0);
        pw::CheckDlgButton(h, 298, mode_ == 1 ? 1 : 0);
        pw::CheckDlgButton(h, 299, mode_ == 2 || !rate ? 1 : 0);
        pw::CheckDlgButton(h, 318, external_ ? 1 : 0);
        pw::CheckDlgButton(h, 327, TocFormatStored() ? 1 : 0);
        pw::CheckDlgButton(h, 326, TocFormatStored() ? 0 : 1);
        // A wave project already is one file, so rendering it into another is not offered.
        if (pi_->pi_Kind == 1) pw::EnableWindow(Item(299), false);
        if (!rate) pw::EnableWindow(Item(297), false);
        // A project read from a CD-ROM, or a playback engine this busy, cannot be rendered
        // in real time reliably: the whole-file mode is offered first (the on-the-fly
        // choice stays available).
        if (IsCdRomPath(pi_->pi_Folder) || PlaybackCpuLoad >= 45.0f) {
            pw::CheckDlgButton(h, 297, 0);
            pw::CheckDlgButton(h, 299, 1);
        }
        // Hidden rather than removed, so the code that sets or reads these controls keeps working.
        for (int id : {298, 4}) pw::ShowWindow(Item(id), pw::SW_HIDE);
        if (!IsDdpToolInstalled()) pw::ShowWindow(Item(97), pw::SW_HIDE);
        return true;
    }
    void StoreFormat() { SetTocFormatStored(pw::IsDlgButtonChecked(Handle(), 327) != 0); }
    void OnOK() override {
        pw::HWND h = Handle();
        for (int i = 0; i < 3; ++i)
            if (pw::IsDlgButtonChecked(h, 297 + i)) mode_ = i;
        external_ = pw::IsDlgButtonChecked(h, 318) ? 1 : 0;
        StoreFormat();
        EndDialog(pw::IDOK);
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        pw::HWND h = Handle();
        switch (id) {
            case 318:
                // An external program needs a wave file to read, so choosing it switches to the
                // whole-file mode.
                if (pw::IsDlgButtonChecked(h, 318)) {
                    pw::CheckDlgButton(h, 299, 1);
                    pw::CheckDlgButton(h, 297, 0);
                }
                return true;
            case 3:
                ShowTocDisplay(pi_);
                return true;
            case 4:
                // A CD title field, when the dialog has one, names the disc of the printed TOC.
                if (pw::HWND title = pw::GetDlgItem(h, 689)) SetProjectCdTitle(pi_, pw::GetWindowString(title));
                PrintToc(pi_);
                return true;
            case 95: {
                // The TOC goes to a file the user names, in the format the buttons choose.
                std::string path = ProjectFolder(pi_) + ProjectName(pi_) + ".TOC";
                if (!SelectFileTitled(true, LoadResString(21293, "Project save as..."),
                                      "TOC Files (*.toc;*.tcx)|*.toc;*.tcx|All Files (*.*)|*.*||", ProjectFolder(pi_), &path))
                    return true;
                if (plat::os::FileExistsWin(path)) {
                    char text[600];
                    std::snprintf(text, sizeof text, LoadResString(607, "%s"), path.c_str());
                    if (TwoChoiceRequester(text, 333, kStrCancel, nullptr, 0) != 1) return true;
                }
                // Stored only after the overwrite question, so backing out leaves the format
                // setting as it was. MakeCd reads it back when it writes the file.
                StoreFormat();
                exportPath = path;
                EndDialog(95);
                return true;
            }
            case 6:
                RunCursorManager(pi_);
                return true;
            case 97:
                // The DDP export of a wave project; a virtual project only closes.
                if (pi_->pi_Kind == 1) {
                    if (!IsCdWaveFormat(pi_)) {
                        ShowMessageRes(kStrNotCdFormat, pw::MB_ICONEXCLAMATION);
                        return true;
                    }
                    std::string tcd = ProjectFolder(pi_) + ProjectName(pi_);
                    SetFileExtension(&tcd, ".TCD", 1);
                    ExportDdp(pi_, tcd);
                }
                // Ends as a cancel, so MakeCd does not go on to burn after an export.
                EndDialog(pw::IDCANCEL);
                return true;
            case 3894:
                StartCdTool(kCdTroubleshootingTool, {});
                return true;
            default:
                return DialogWindow::OnCommand(id, code, control);
        }
    }

private:
    ProjektInfo* pi_;
};

// The dialog's last choices, kept while the program runs and cleared by ForgetMakeCdChoices.
int g_lastMode = 0, g_lastExternal = 0;

// A wave file can go onto the disc as it stands only as 44.1 kHz, 16-bit stereo. Channels and bits
// are read from the first track entry, and a project without one does not qualify.
bool IsCdWaveFormat(ProjektInfo* pi) {
    SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
    return pi->pi_SampleRate == 44100 && pi->pi_Mode == 1 && s && s->si_Channels == 2 && s->si_Bits == 16;
}
}  // namespace

namespace {
void BurnFromWaveFile(ProjektInfo* pi, const std::string& tocPath, bool external);
}  // namespace

void ForgetMakeCdChoices() { g_lastMode = g_lastExternal = 0; }

// Prepares the markers, runs the dialog and burns in the chosen mode. The result does not tell
// whether a disc was written: -1 also stands for Cancel and for a failed burn, and 0 for a missing
// project, an unsuitable wave format or a disc without tracks.
int MakeCd(ProjektInfo* pi) {
    if (!pi) return 0;
    StopPlay(0);
    int mode = g_lastMode;
    if (pi->pi_Kind == 1) {
        if (!IsCdWaveFormat(pi)) {
            ShowMessageRes(kStrNotCdFormat, pw::MB_ICONEXCLAMATION);
            return 0;
        }
        mode = 0;
    }
    // Set before the end marker, the TOC and the render, which all work from the same CD start.
    pi->pi_CdStartOffset = (pi->pi_Flags & PF_BONUSTRACKS) ? 0 : GetFirstCdTrackPosition(pi);
    MarkerListEntry* lastCd = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & (MLE_CDTRACK | MLE_CDINDEX | MLE_CDPAUSE)) lastCd = m;
    // A pause as the last marker before the end would have no track after it, so it is removed.
    // End markers are left out of the search above and do not hide such a pause.
    if (IsCdPauseMarker(lastCd)) {
        if (pi->pi_CurrentMarker == lastCd) pi->pi_CurrentMarker = nullptr;
        DeleteCursorEntry(pi, lastCd, 0);
        NotifyMarkerChanged(pi, nullptr, 2);
        DrawTimeRulers(pi);
    }
    if (!FindCdEndMarker(pi)) {
        const int32_t end = GetCdEnd(pi);
        // The TOC needs an end. Without a usable CD end the project's length serves. The marker is
        // placed quietly and without moving the cursor.
        NewCdMarker(pi, 3, "", end < 1 ? pi->pi_Length : end, 1, 0, 1, 1, 0);
    }
    CMakeCDMode dlg(pi, mode, g_lastExternal);
    intptr_t result;
    {
        // The busy state covers just the dialog and is over before a file is written or a burn
        // starts.
        CBusyScope busy(1);
        result = dlg.DoModal();
    }
    if (result == 95) {
        WriteTocFromMarkers(pi, false, dlg.exportPath, 0, TocFormatStored());
        return -1;
    }
    if (result != pw::IDOK) return -1;
    g_lastMode = dlg.mode_;
    g_lastExternal = dlg.external_;
    mode = dlg.mode_;
    // The TOC goes beside the project, or into the program's audio folder when the
    // project lies on a CD-ROM.
    const std::string tocFolder = IsCdRomPath(pi->pi_Folder) ? std::string(GetAudioFolder()) : ProjectFolder(pi);
    // An external program gets a TOC named after the project, which stays; the one for burning
    // here has a fixed name and is deleted afterwards.
    std::string path = dlg.external_ ? tocFolder + ProjectName(pi) : tocFolder + "CDBurn";
    SetFileExtension(&path, ".TCX", 1);
    // A TOC already there may belong to the user and would be overwritten, then deleted after the
    // burn. "CDBurn.TCX" therefore becomes "CDBurn1.TCX".
    if (plat::os::FileExistsWin(path)) {
        SetFileExtension(&path, "", 1);
        path += "1";
    }
    SetFileExtension(&path, ".TCX", 1);
    // For a wave project the radio buttons do not count: its own file is handed to the external
    // program, or it is burned on the fly.
    if (pi->pi_Kind == 1) mode = dlg.external_ ? 3 : 0;
    if (mode == 0) {
        if (CountCdMarkers(pi, 1) == 0) {
            ShowMessageRes(kStrNoTracks, pw::MB_ICONEXCLAMATION);
            return 0;
        }
        if (pi->pi_SampleRate != 44100) {
            ShowMessageRes(kStrNotCdRate, pw::MB_ICONEXCLAMATION);
            return -1;
        }
        SetTocFormatStored(true);
        if (!WriteTocFromMarkers(pi, true, path, 0, true)) return -1;
        g_lastMode = 0;
        // WriteTocFile and the TOC parser under it read this switch, so it must be on before the
        // burn starts. It is switched off right after the burn, because it would also change how
        // later TOC texts are read.
        SetCdOnTheFly(true);
    }
    if (pi->pi_SampleRate == 44100 && (mode == 0)) {
        StopPlay(0);
        // The disc is rendered at normal speed and without looping; the project's play
        // mode comes back afterwards.
        SetPlaybackSpeed(1.0);
        // Saved before it is replaced and restored after the burn, since the value belongs to the
        // project and not to this run.
        const uint32_t playMode = pi->pi_PlayModeWord;
        pi->pi_PlayModeWord = 8;
        SetTocFormatStored(true);
        WriteTocFile(pi, path, nullptr);
        SetCdOnTheFly(false);
        std::remove(plat::os::ToLocalPath(path).c_str());
        pi->pi_PlayModeWord = playMode;
    }
    // Mode 1, whose button is hidden, matches none of the branches and ends without a burn.
    if (mode == 2 || mode == 3) BurnFromWaveFile(pi, path, mode == 3 || dlg.external_);
    return -1;
}

namespace {
// Modes 2 and 3: the CD comes from one 16-bit 44.1 kHz stereo wave file with the
// project's CD markers; a TOC naming it is written beside it. Mode 2 renders the CD
// range into "<TOC name>.WAV" first (resampled from another rate); a wave project's
// own file serves as it is. Burned here, TOC and a rendered file are deleted
// afterwards; for an external CD program both stay, and the user is told that none
// is set.
void BurnFromWaveFile(ProjektInfo* pi, const std::string& tocPath, bool external) {
    if (CountCdMarkers(pi, 1) == 0) {
        ShowMessageRes(kStrNoTracks, pw::MB_ICONEXCLAMATION);
        return;
    }
    std::string wave = tocPath;
    const bool rendered = pi->pi_Kind != 1;
    if (rendered) {
        SetFileExtension(&wave, ".WAV", 1);
        // The render may pick another file name and put it into wave. The TOC is built afterwards
        // so that it names the file that really exists.
        if (!RenderCdRangeToWave(pi, &wave)) return;
    } else {
        wave = GetProjektFileName(pi);
    }
    TocFromMarkers o;
    o.stored = true;
    o.audioFile = wave;
    o.startPause = StartPause();
    // Positions count from the start of the named file. A rendered file begins at the CD start, so
    // that offset is taken off; a wave project's own file begins at sample 0. With a CD start of
    // 44100, a track at 44100 is at 0 in the rendered file and at 44100 in the project's own.
    o.cdStartOffset = rendered ? pi->pi_CdStartOffset : 0;
    if (!CheckCdTrackDistances(pi) || !ValidateCdToc(pi)) return;
    const std::vector<uint8_t> file = EncodeStoredToc(TocTextFromMarkers(pi, o));
    if (file.empty() || !SaveFileBytes(tocPath, std::string(file.begin(), file.end()))) {
        ShowMessage("The table of contents " + tocPath + " cannot be written.", pw::MB_ICONERROR);
        return;
    }
    if (external) {
        ShowMessage("The table of contents " + tocPath + " and its wave file " + wave +
                        " are ready. No external CD writing program is set: burn them with the program of your choice.",
                    pw::MB_ICONINFORMATION);
        return;
    }
    StopPlay(0);
    // With on-the-fly burning off, WriteTocFile takes the audio from the file named in the TOC.
    SetCdOnTheFly(false);
    WriteTocFile(pi, tocPath, nullptr);
    std::remove(plat::os::ToLocalPath(tocPath).c_str());
    // The condition protects a wave project's own file, which is the user's recording and not a
    // temporary one.
    if (rendered) std::remove(plat::os::ToLocalPath(wave).c_str());
}
}  // namespace

void PrintToc(ProjektInfo* pi) {
    if (!pi) return;
    const bool printer = IsTocPrinterEnabled();
    // The plain TOC for the cover editor cannot go onto a CD-ROM: the program's audio
    // folder takes it then.
    const std::string folder = !printer && IsCdRomPath(pi->pi_Folder) ? std::string(GetAudioFolder()) : ProjectFolder(pi);
    std::string path = folder + (printer ? "Print.tcx" : "Print.toc");
    std::string written;
    // The real path comes back in written, because a stored TOC may have gone to the temporary
    // folder. The programs below must be given that one.
    if (!WriteTocFromMarkers(pi, false, path, printer ? 1 : 2, printer, &written)) return;
    // The TOC printing program takes the TOC; the cover editor the TOC and the project's
    // file. A program that cannot be started is reported as any failed program start.
    if (printer) StartCdTool(kTocPrintTool, {plat::os::ToLocalPath(written)});
    else StartCdTool(kCoverEditorTool, {plat::os::ToLocalPath(written), plat::os::ToLocalPath(GetProjektFileName(pi))});
}

namespace {
// "Table of Contents for CD" (1553): the listing and its display flags.
class CToc : public pw::DialogWindow {
public:
    explicit CToc(ProjektInfo* pi) : DialogWindow(1553), pi_(pi) {
        // The display flags are read from the program's profile here and written back in the
        // destructor, so the next dialog opens with the same view.
        flags_ = static_cast<uint32_t>(GetQor4App().GetProfileInt("Special", "TOCDisplayFlags", 1));
    }
    ~CToc() override {
        GetQor4App().WriteProfileInt("Special", "TOCDisplayFlags", static_cast<int32_t>(flags_));
        // A control uses the font it was given without taking it over, so the font is kept as a
        // member until the dialog is done and then deleted here.
        if (font_) plat::gfx::DeleteObject(font_);
    }

protected:
    bool OnInitDialog() override {
        pw::HWND h = Handle();
        pw::CheckDlgButton(h, 4048, (flags_ & TOCD_PAUSES) ? 1 : 0);
        pw::CheckDlgButton(h, 1035, (flags_ & TOCD_FLAGS) ? 1 : 0);
        pw::CheckDlgButton(h, 4047, (flags_ & TOCD_WITH_PAUSE) ? 1 : 0);
        pw::CheckDlgButton(h, 4234, (flags_ & TOCD_HMS) ? 0 : 1);
        pw::CheckDlgButton(h, 4235, (flags_ & TOCD_HMS) ? 1 : 0);
        // The listing's columns stand at tab stops: a fixed-pitch font keeps them.
        font_ = plat::gfx::CreateFont(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Courier New");
        if (font_) pw::SendMessage(Item(4045), pw::WM_SETFONT, reinterpret_cast<pw::WPARAM>(font_), 0);
        Fill();
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        // Zero for controls that are not one of the three check boxes, which sends them on to the
        // tests below.
        const uint32_t bit = id == 4048 ? TOCD_PAUSES : id == 1035 ? TOCD_FLAGS : id == 4047 ? TOCD_WITH_PAUSE : 0;
        if (bit) {
            // The box has already changed when the command arrives, so its present state is the
            // new flag value.
            flags_ = pw::IsDlgButtonChecked(Handle(), id) ? flags_ | bit : flags_ & ~bit;
            Fill();
            return true;
        }
        if (id == 4234 || id == 4235) {
            flags_ = id == 4235 ? flags_ | TOCD_HMS : flags_ & ~TOCD_HMS;
            Fill();
            return true;
        }
        if (id == 4046) {
            // Written as every report is: beside the project (or in the program's folder),
            // asking before an old one is overwritten, then opened by the shell.
            std::string name;
            // No handle means that no report is written, for instance after the user declined to
            // overwrite an old one.
            if (MmioHandle h = OpenReportFile(pi_, &name, 1)) FinishReportFile(h, name, RichText());
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }

private:
    // Built anew from the markers on each call, so the display and the report agree with the flags
    // of the moment.
    std::string Listing() const { return BuildTocListing(pi_, flags_, StartPause(), Today()); }
    void Fill() { pw::SetDlgItemText(Handle(), 4045, ExpandTocTabs(Listing()).c_str()); }
    std::string RichText() const {
        std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20";
        // Tab stops in twips, 1440 to the inch. They are paragraph settings and must stand ahead
        // of the text they apply to.
        for (int twips : {300, 600, 1300, 2200, 3100, 6000, 6300, 6600, 7000}) rtf += "\\tx" + std::to_string(twips);
        rtf += " ";
        for (char c : Listing()) {
            // Carriage returns are dropped because the line feed alone makes the paragraph break;
            // keeping both would put stray characters into the RTF.
            if (c == '\r') continue;
            if (c == '\n') rtf += "\\par\r\n";
            else if (c == '\t') rtf += "\\tab ";
            else if (c == '\\' || c == '{' || c == '}') rtf += std::string("\\") + c;
            else if (static_cast<unsigned char>(c) >= 0x80) {
                // RTF text is 7-bit, so other bytes are written as hexadecimal escapes in the ANSI
                // code page named in the header: byte E4 becomes \'e4.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(c));
                rtf += hex;
            } else rtf += c;
        }
        return rtf + "}";
    }
    ProjektInfo* pi_;
    uint32_t flags_ = 1;
    plat::gfx::HFONT font_ = nullptr;
};
}  // namespace

void ShowTocDisplay(ProjektInfo* pi) {
    if (!pi) return;
    CToc dlg(pi);
    dlg.DoModal();
}

// Replaces the project's markers with those of a TOC text. The parse and the test for an
// on-the-fly TOC come before the deletion, so a refused text leaves the project as it was. It
// makes no undo step and no window update; CCDaudioDoc::ImportToc does the update.
bool ImportTocIntoProject(ProjektInfo* pi, const std::string& text) {
    if (!pi) return false;
    CdDataList model;
    std::vector<TocMessage> msgs;
    const bool ok = ParseTocText(text, true, &model, &msgs);
    // Every message is shown: the errors of a failed read, and the notices of one
    // that went on (files cut where they overlap, an ISRC left out).
    ShowTocMessages(msgs);
    if (!ok) return false;
    // A TOC written for burning on the fly names a placeholder instead of an audio file, so it is
    // not taken over.
    for (const TocFile& f : model.files)
        if (strcasecmp(f.path.c_str(), kTocOnTheFlyName) == 0) {
            ShowMessageRes(kStrOnTheFlyReload, pw::MB_ICONEXCLAMATION);
            return false;
        }
    DeleteCursorEntries(pi, INT32_MIN, INT32_MAX, nullptr, -1, 0, 0, 0);
    // The first track moves to the project start and the rest follows by the same distance. With
    // 588 samples a frame, a first track at frame 150 gives a shift of 88200, and one at frame
    // 1050 lands at 529200.
    const int32_t shift = static_cast<int32_t>(model.indices.front().address * kCdFrameSamples);
    auto add = [&](uint32_t frames, uint32_t kind, const std::string& name) {
        RangeRequest rq;
        rq.rr_Start = rq.rr_End = static_cast<int32_t>(frames * kCdFrameSamples) - shift;
        rq.rr_Name = name.c_str();
        rq.rr_Mode = 1;
        MarkerListEntry* m = NewCursorEntry(pi, rq, 0);
        if (m) m->mle_Flags |= kind;
        return m;
    };
    // The TOC model calls a track an index: its indices become track markers with their copy flags
    // and ISRC, while its subIndices become the index markers.
    for (const TocIndex& x : model.indices)
        if (MarkerListEntry* m = add(x.address, MLE_CDTRACK, x.title)) {
            if (x.copyProt) m->mle_Flags |= MLE_COPYPROT;
            if (x.copyGen) m->mle_Flags |= MLE_COPYGEN;
            if (x.preEmphasis) m->mle_Flags |= MLE_PREEMPHASIS;
            SetMarkerIsrc(m, x.isrc.c_str());
        }
    for (uint32_t p : model.pauses) add(p, MLE_CDPAUSE, "");
    for (const TocSubIndex& s : model.subIndices) add(s.address, MLE_CDINDEX, s.title);
    // What was taken off the positions is kept as the start pause, so a later export puts the
    // tracks back at the same disc addresses.
    GetSettings().StartPauseSamples = shift;
    pi->pi_CdWord = model.firstTrack;
    // snprintf cuts a title or catalog number that is too long for the fixed field and still
    // terminates it.
    std::snprintf(pi->pi_CdTitle, sizeof pi->pi_CdTitle, "%s", model.title.c_str());
    std::snprintf(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0], "%s", model.catalog.c_str());
    RenumberCdMarkers(pi);
    NotifyMarkerChanged(pi, nullptr, 1);
    return true;
}

// "Save Wave & Toc file": the CD range rendered into a 16-bit 44.1 kHz stereo wave file
// of the user's choice, and beside it, under the same name, the stored TOC (".TCX") of
// the project's CD markers naming that file: a disc image for any CD writing program.
void SaveWaveAndToc(ProjektInfo* pi) {
    if (!pi) return;
    if (CountCdMarkers(pi, 1) == 0) {
        ShowMessageRes(kStrNoTracks, pw::MB_ICONEXCLAMATION);
        return;
    }
    pi->pi_CdStartOffset = (pi->pi_Flags & PF_BONUSTRACKS) ? 0 : GetFirstCdTrackPosition(pi);
    if (!FindCdEndMarker(pi)) {
        const int32_t end = GetCdEnd(pi);
        NewCdMarker(pi, 3, "", end < 1 ? pi->pi_Length : end, 1, 0, 1, 1, 0);
    }
    // Checked before the user is asked for a name and before the render, which can take long.
    if (!CheckCdTrackDistances(pi) || !ValidateCdToc(pi)) return;
    std::string wave = ProjectFolder(pi) + ProjectName(pi);
    SetFileExtension(&wave, ".WAV", 1);
    if (!SelectFileTitled(true, "Save Wave & Toc file", LoadResString(21265, "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"),
                          ProjectFolder(pi), &wave))
        return;
    // Applies only to a name typed without an extension; one the user gave stays as it is.
    if (GetExtension(wave).empty()) SetFileExtension(&wave, ".WAV", 1);
    StopPlay(0);
    if (!RenderCdRangeToWave(pi, &wave)) return;
    // The stored form: only it names the audio file (a FILE line).
    TocFromMarkers o;
    o.stored = true;
    o.audioFile = wave;
    o.startPause = StartPause();
    o.cdStartOffset = pi->pi_CdStartOffset;
    const std::vector<uint8_t> file = EncodeStoredToc(TocTextFromMarkers(pi, o));
    // Taken from the name after the render, which may have changed it, so the two files stay a
    // pair under one name.
    std::string toc = wave;
    SetFileExtension(&toc, ".TCX", 1);
    if (file.empty() || !SaveFileBytes(toc, std::string(file.begin(), file.end())))
        ShowMessage("The table of contents " + toc + " cannot be written.", pw::MB_ICONERROR);
}

// Must list the same ids as the switch in CdCommand: an id handled there but missing here would be
// reported as not available.
bool IsCdCommandBuilt(uint32_t command) {
    switch (command) {
        case 33156: case 33183: case 39825: case 33204: case 33382: case 33377: case 33378: case 33381: case 39772:
        case 33952: case 39836: case 39830: case 39831: case 33153: case 33154: return true;
        default: return false;
    }
}

void CdCommand(ProjektInfo* pi, uint32_t command) {
    // Applies to commands that do not use the project too: disc and recorder information also need
    // an open one.
    if (!pi) return;
    switch (command) {
        case 33156: SetTrackIndicesOnObjectEdges(pi); break;
        case 33183: case 39825: MakeCd(pi); break;
        case 33204: PrintToc(pi); break;
        case 33153: SaveWaveAndToc(pi); break;
        case 33154: ShowTocDisplay(pi); break;
        case 33382: RunCursorManager(pi); break;
        case 33377: ShowDiscInfo(); break;
        case 33378: ShowRecorderInfo(); break;
        case 33381: ShowCdDiscOptions(pi); break;
        case 39772: RunCdTextEditor(pi, 0); break;
        case 33952: case 39836: case 39830: case 39831: TempoMarkerCommand(pi, command); break;
        default: break;
    }
}


namespace {
// The memory comes zeroed, so fields that are not filled in count as empty. Null when nothing
// could be allocated; callers test for that before copying.
uint8_t* NewCdTextRecord(int32_t bytes, int32_t category) {
    auto* r = static_cast<uint8_t*>(MyGlobalAlloc(bytes, category));
    if (r) std::memset(r, 0, static_cast<size_t>(bytes));
    return r;
}
}  // namespace

// Builds a new project from a CD project file: wave file, disc texts and markers. Returns null
// when the file, its wave file or the project is not to be had. If just loading the wave fails,
// the new project is returned without the texts and markers.
ProjektInfo* OpenCdProject(const std::string& path) {
    std::ifstream in(plat::os::ToLocalPath(path), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    CdProjectFile file;
    std::string reason;
    if (!ReadCdProjectFile(bytes, &file, &reason)) {
        ShowMessage(path + "\n\n" + reason, pw::MB_ICONERROR);
        return nullptr;
    }
    // The wave file as named, else beside the .TCD file.
    std::string wave = file.wavePath;
    // CD project files get moved together with their audio. If the stored path "D:\Old\Take.wav"
    // is gone, "Take.wav" is looked for in the folder of the CD project file.
    if (!plat::os::FileExistsWin(wave)) {
        std::string folder, name, waveFolder, waveName;
        SplitFolderAndName(path, &folder, &name);
        SplitFolderAndName(wave, &waveFolder, &waveName);
        wave = folder + waveName;
    }
    if (!plat::os::FileExistsWin(wave)) {
        ShowMessage(path + "\n\nThe wave file " + file.wavePath + " cannot be opened.", pw::MB_ICONERROR);
        return nullptr;
    }
    // A new project named after the CD project file, in its folder, with the wave file
    // loaded into it; a project that cannot be made ends the opening without a word.
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    ProjektInfo* pi = CreateTocProject(name + ".VIP", folder);
    if (!pi) return nullptr;
    int failure = 0;
    if (!OpenFileByType(wave, 0, 0, pi, &failure, OPEN_INSERT)) {
        ShowMessage(path + "\n\nThe wave file " + file.wavePath + " cannot be opened.", pw::MB_ICONERROR);
        return pi;
    }
    std::snprintf(pi->pi_CdTitle, sizeof pi->pi_CdTitle, "%s", file.title.c_str());
    std::snprintf(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0], "%s", file.catalog.c_str());
    if (!pi->pi_CdInfo) pi->pi_CdInfo = NewCdTextRecord(kProjectCdTextBytes, 7);
    // A fixed number of bytes is copied here and for the tracks below, so the reader must deliver
    // records of full length.
    if (pi->pi_CdInfo) std::memcpy(pi->pi_CdInfo, file.discText.data(), kProjectCdTextBytes);
    pi->pi_Flags |= PF_CDTEXT;
    // Entry times include the pause at the start of the disc. Subtracting the first entry's time
    // puts that entry at the project start.
    const double first = file.entries.empty() ? 0.0 : CdProjectEntryMs(file.entries.front());
    for (const CdProjectEntry& e : file.entries) {
        // The kind comes from a file and indexes kCdKindBits below, so values outside the table
        // are passed over.
        if (e.kind > 3) continue;
        RangeRequest rq;
        // Example at 44.1 kHz: with the first entry at 2 s, one at 182 s lands at 180 s, sample
        // 7938000. The clamp puts an entry that lies before the first one at 0.
        rq.rr_Start = rq.rr_End = static_cast<int32_t>(
            std::clamp<int64_t>(MsToSamplesF(pi, CdProjectEntryMs(e)) - MsToSamplesF(pi, first), 0, INT32_MAX));
        rq.rr_Name = e.name.c_str();
        rq.rr_Mode = 1;
        MarkerListEntry* m = NewCursorEntry(pi, rq, 0);
        if (!m) continue;
        m->mle_Flags |= kCdKindBits[e.kind] | (e.copyProt ? MLE_COPYPROT : 0) | (e.preEmphasis ? MLE_PREEMPHASIS : 0) |
                        (e.copyGen ? MLE_COPYGEN : 0);
        SetMarkerIsrc(m, e.isrc.c_str());
        // A new entry may come without a CD-TEXT record, and one is made then. If that fails, the
        // marker stays without texts.
        if (!m->mle_CdText) m->mle_CdText = NewCdTextRecord(kCdTextBytes, 1);
        if (m->mle_CdText) std::memcpy(m->mle_CdText, e.cdText.data(), kCdTextBytes);
    }
    RenumberCdMarkers(pi);
    UpdateTempoMap(pi, 0, nullptr);
    NotifyMarkerChanged(pi, nullptr, 1);
    ++pi->pi_Changed;
    CountProjectChange(pi);
    UpdateProjectWindow(pi, 0);
    return pi;
}

void ImportDdpFileCommand() {
    // The dialog starts in the folder last chosen for CD project files and remembers the new one.
    constexpr int kCdProjectFolderKind = 38;
    std::string path;
    if (!SelectFileTitled(false, LoadResString(21275, "Import Sample..."), "*.tcd|*.tcd||",
                          GetFileKindFolder(kCdProjectFolderKind, nullptr, nullptr), &path))
        return;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    // Remembered before the file is opened, so the dialog returns to this folder even if the file
    // turns out unusable.
    SetFileKindFolder(kCdProjectFolderKind, nullptr, folder.c_str());
    OpenCdProject(path);
}

// The counterpart of OpenCdProject: turns the project's CD markers into the bytes of a CD project
// file. The caller must have set the project's CD start offset, as ExportDdp does, because the
// times are computed from it.
std::vector<uint8_t> CdProjectFileOfMarkers(ProjektInfo* pi, const std::string& wavePath, uint32_t dataOffset,
                                            uint32_t dataBytes) {
    CdProjectFile f;
    f.wavePath = wavePath;
    f.dataOffset = dataOffset;
    f.dataBytes = dataBytes;
    f.title = std::string(pi->pi_CdTitle, strnlen(pi->pi_CdTitle, sizeof pi->pi_CdTitle));
    f.catalog = std::string(pi->pi_CdTexts[0], strnlen(pi->pi_CdTexts[0], sizeof pi->pi_CdTexts[0]));
    if (pi->pi_CdInfo) {
        const auto* d = static_cast<const uint8_t*>(pi->pi_CdInfo);
        f.discText.assign(d, d + kProjectCdTextBytes);
        // Put together byte by byte, lowest first, so the result does not depend on the machine's
        // byte order or on the record's alignment.
        f.discTextFirstField = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
    }
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    MarkerListEntry* endMarker = FindCdEndMarker(pi);
    // CD markers behind the end marker, or behind the project's end without one, are not on the
    // disc and are left out. One exactly at the limit is kept, which includes the end marker
    // itself.
    const int32_t limit = endMarker ? endMarker->mle_Start : pi->pi_Length;
    uint32_t tracks = 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (!(m->mle_Flags & MLE_CDKINDS) || m->mle_Start > limit) continue;
        CdProjectEntry e;
        // The end kind is what remains: the loop has already passed over markers without a CD
        // kind.
        e.kind = IsCdTrackMarker(m) ? 0 : IsCdIndexMarker(m) ? 1 : IsCdPauseMarker(m) ? 2 : 3;
        // The sample position on the disc. A marker at 132300 with a start pause of 88200 and a CD
        // start of 44100 gives 176400, which is 300 frames or four seconds at 44.1 kHz.
        int64_t d = static_cast<int64_t>(m->mle_Start) + StartPause() - pi->pi_CdStartOffset;
        int64_t frames = SamplesToCdFrames(rate, d);
        // Both products are equal exactly when d lies on a frame boundary; comparing integers
        // avoids rounding errors. At 44.1 kHz a d of 88200 is frame 150, as 150 * 44100 = 88200 *
        // 75, and stays there.
        if (e.kind == 2 && frames * rate != d * 75) ++frames;  // pauses on the next frame
        // An end marker shortens the audio: without the start pause, d is the length from the CD
        // start in samples, at 4 bytes for 16-bit stereo. An end 441000 samples in gives 1764000
        // bytes. The minimum keeps the value from exceeding the file's data.
        if (e.kind == 3) f.dataBytes = static_cast<uint32_t>(std::min<int64_t>(f.dataBytes, (d - StartPause()) * 4));
        // A marker ahead of the CD start would give a negative time, which the unsigned fields
        // below cannot hold.
        frames = std::max<int64_t>(0, frames);
        // 75 frames make a second and 4500 a minute: 18827 frames are 4 minutes, 11 seconds and 2
        // frames.
        e.minutes = static_cast<uint16_t>(frames / 4500);
        e.seconds = static_cast<uint16_t>(frames / 75 % 60);
        e.frames = static_cast<uint16_t>(frames % 75);
        e.isrc = MarkerIsrc(m);
        e.copyProt = m->mle_Flags & MLE_COPYPROT;
        e.preEmphasis = m->mle_Flags & MLE_PREEMPHASIS;
        e.copyGen = m->mle_Flags & MLE_COPYGEN;
        if (e.kind == 0) ++tracks;
        // Index and pause entries carry the number of the track they follow; those ahead of the
        // first track get 0.
        e.trackNumber = tracks;
        e.name = MarkerNameOf(m);
        if (e.name.size() > 127) e.name.resize(127);
        if (m->mle_CdText) e.cdText.assign(m->mle_CdText, m->mle_CdText + kCdTextBytes);
        f.entries.push_back(e);
    }
    return WriteCdProjectFile(f);
}
