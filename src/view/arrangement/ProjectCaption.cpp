// Caption of a project window and the time displays of the range.
#include "view/arrangement/ProjectCaption.h"
#include "media/video/VideoDraw.h"
#include "view/draw/TrackDraw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/ProjektLookup.h"
#include "edit/bounce/Bouncing.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeText.h"
#include "ui/widgets/ToolTip.h"
#include "view/arrangement/HoverTexts.h"
#include "view/arrangement/ViewState.h"

namespace {

// What follows the last separator of a path.
const char* AfterLastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    if (slash && (!back || slash > back)) back = slash;
    return back ? back + 1 : path;
}


// The name part of the file a project reopens (the name of its file name), read where
// it is stored: the same text as the last part of its full file name, made without
// putting the whole path together.
const char* FileNamePartOf(ProjektInfo* pi) {
    if (pi->pi_Flags & PF_ONEWAVEVIEW) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
        if (o && o->ple_Source && o->ple_Source != pi) return FileNamePartOf(o->ple_Source);
    }
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (pi->pi_Kind == 1 && first && first->si_Extension && first->si_Extension->se_FileName[0])
        return AfterLastSeparator(first->si_Extension->se_FileName);
    // The folder and the name are joined by a separator: the name's own last part is the file's.
    return AfterLastSeparator(pi->pi_Name);
}

bool SameNamePart(ProjektInfo* p, const std::string& name) {
    const char* part = FileNamePartOf(p);
    return std::strlen(part) == std::strlen(name.c_str()) && strcasecmp(part, name.c_str()) == 0;
}

// The key under which a name part is found: its letters folded as strcasecmp folds them.
std::string NameKey(const char* part) {
    std::string key(part);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The name parts of one list of open projects while a batch of opens runs. The list
// is seen as a settled front (projects whose names no longer change during the batch)
// and the projects of the batch's current item behind it, which may still be named
// while they are made and so are keyed again at every lookup.
struct NameIndex {
    EngineList* list = nullptr;
    int32_t* count = nullptr;
    uint32_t revision = 0;
    bool built = false;
    int32_t settled = 0;                // projects of the front with final keys
    EngineNode* lastSettled = nullptr;  // the front's last node (compared, never followed)
    int32_t itemStart = 0;              // the list's length when the current item began
    std::unordered_multimap<std::string, ProjektInfo*> byKey;
    std::unordered_map<ProjektInfo*, std::string> keyOf;

    void Key(ProjektInfo* p) {
        std::string key = NameKey(FileNamePartOf(p));
        auto old = keyOf.find(p);
        if (old != keyOf.end()) {
            if (old->second == key) return;
            for (auto [at, end] = byKey.equal_range(old->second); at != end; ++at)
                if (at->second == p) {
                    byKey.erase(at);
                    break;
                }
        }
        byKey.emplace(key, p);
        keyOf[p] = std::move(key);
    }

    // Brings the keys up to date with the list as it stands.
    void Sync() {
        const int32_t length = *count;
        int32_t front = std::min(itemStart, length);
        if (!built || revision != ProjektListRevision() || length < settled || front < settled) {
            byKey.clear();
            keyOf.clear();
            settled = 0;
            lastSettled = nullptr;
            revision = ProjektListRevision();
            built = true;
        }
        // Walk back from the end to the first project that is not keyed for good yet.
        EngineNode* n = GetTailNode(list);
        std::vector<ProjektInfo*> behind;
        for (int32_t i = length; i > settled && n; --i, n = GetPrevNode(n)) behind.push_back(FromNode<ProjektInfo>(n));
        if (n != lastSettled || static_cast<int32_t>(behind.size()) != length - settled) {
            // The front is not what it was: key the whole list again.
            byKey.clear();
            keyOf.clear();
            settled = 0;
            lastSettled = nullptr;
            behind.clear();
            for (ProjektInfo* p = TailOf<ProjektInfo>(list); p; p = PrevOf(p)) behind.push_back(p);
            front = std::min(front, static_cast<int32_t>(behind.size()));
        }
        // `behind` runs from the end of the list towards its front.
        for (auto p = behind.rbegin(); p != behind.rend(); ++p) Key(*p);
        const int32_t newlySettled = front - settled;
        if (newlySettled > 0) {
            settled = front;
            lastSettled = &behind[behind.size() - static_cast<size_t>(newlySettled)]->node;
        }
    }

    bool Taken(ProjektInfo* pi, const std::string& name) {
        Sync();
        for (auto [at, end] = byKey.equal_range(NameKey(name.c_str())); at != end; ++at)
            if (at->second != pi && SameNamePart(at->second, name)) return true;
        return false;
    }
};

struct NameBatch {
    int depth = 0;
    NameIndex wave, views;
};
thread_local NameBatch g_batch;

// The name parts of one list of open projects during a paint run: the paint handlers
// name nothing, so the keys made at the run's first caption serve all its captions
// while the list stays as it was.
struct PaintRunIndex {
    uint64_t run = 0;
    uint32_t revision = 0;
    int32_t length = -1;
    EngineNode* tail = nullptr;
    std::unordered_multimap<std::string, ProjektInfo*> byKey;

    bool Taken(ProjektInfo* pi, EngineList* list, int32_t count, const std::string& name) {
        const uint64_t now = plat::win::PaintRun();
        EngineNode* last = GetTailNode(list);
        if (run != now || revision != ProjektListRevision() || length != count || tail != last) {
            byKey.clear();
            for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p; p = NextOf(p)) byKey.emplace(NameKey(FileNamePartOf(p)), p);
            run = now;
            revision = ProjektListRevision();
            length = count;
            tail = last;
        }
        for (auto [at, end] = byKey.equal_range(NameKey(name.c_str())); at != end; ++at)
            if (at->second != pi && SameNamePart(at->second, name)) return true;
        return false;
    }
};
thread_local PaintRunIndex g_paintWave, g_paintViews;

// True when another open project of the list has the same name (without case).
bool NameTaken(ProjektInfo* pi, EngineList* list, const std::string& name) {
    if (g_batch.depth > 0 && list) {
        if (list == g_batch.wave.list) return g_batch.wave.Taken(pi, name);
        if (list == g_batch.views.list) return g_batch.views.Taken(pi, name);
    }
    if (GI && plat::win::PaintRun() != 0) {
        if (list == &GI->gi_WaveProjects) return g_paintWave.Taken(pi, list, sb_Projekts, name);
        if (list == &GI->gi_VirtualProjects) return g_paintViews.Taken(pi, list, sb_PLProjekts, name);
    }
    for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p; p = NextOf(p))
        if (p != pi && SameNamePart(p, name)) return true;
    return false;
}

int64_t FileSizeOf(const std::string& windowsPath) {
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(windowsPath), plat::os::OpenMode::Read)) return 0;
    return f.Size();
}
}  // namespace


ProjectNameBatch::ProjectNameBatch() {
    BeginProjektLookupBatch();
    if (g_batch.depth++ > 0 || !GI) return;
    g_batch.wave = NameIndex{};
    g_batch.views = NameIndex{};
    g_batch.wave.list = &GI->gi_WaveProjects;
    g_batch.wave.count = &sb_Projekts;
    g_batch.views.list = &GI->gi_VirtualProjects;
    g_batch.views.count = &sb_PLProjekts;
    NextItem();
}

ProjectNameBatch::~ProjectNameBatch() {
    EndProjektLookupBatch();
    if (--g_batch.depth > 0) return;
    g_batch.wave = NameIndex{};
    g_batch.views = NameIndex{};
}

void ProjectNameBatch::NextItem() {
    NextProjektLookupItem();
    if (g_batch.depth == 0 || !GI) return;
    g_batch.wave.itemStart = sb_Projekts;
    g_batch.views.itemStart = sb_PLProjekts;
}

void SplitDirAndFileName(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.find_last_of("\\/");
    if (folder) *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (name) *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BuildProjectCaption(ProjektInfo* pi) {
    if (!pi || TrackCount(pi) == 0) return {};
    const char* mark = pi->pi_ChangeCount ? " *" : "";
    std::string name;
    SplitDirAndFileName(GetProjektFileName(pi), nullptr, &name);
    ProjektInfo* p = pi;
    if (IsWaveView(pi) && pi->pi_ShownWave) {
        if (GI && NameTaken(pi, &GI->gi_VirtualProjects, name)) name = plat::os::ShownPath(GetProjektFileName(pi));
        p = pi->pi_ShownWave;
    }
    SampleInfo* first = HeadOf<SampleInfo>(&p->pi_TrackList);
    const int32_t tracks = TrackCount(p);
    char len[64] = {};
    char text[1024];
    if (IsWaveProject(p)) {
        if (GI && NameTaken(p, &GI->gi_WaveProjects, name)) name = plat::os::ShownPath(GetProjektFileName(p));
        FormatSmpte(p, p->pi_Length, len, 0, 0, sizeof len);
        const int32_t channels = (first ? std::max(first->si_Channels, 1) : 1) * tracks;
        const char* word = (p->pi_SampleFlags & SF_STEREO) || (channels == 2 && !(p->pi_SampleFlags & SF_SINGLE_CHANNEL))
                               ? "Stereo"
                               : channels > 1 && !(p->pi_SampleFlags & SF_SINGLE_CHANNEL) ? "L & R" : "Mono";
        const int32_t bits = first ? (first->si_Bits > 0 ? first->si_Bits : first->si_FileElementBytes * 8) : 16;
        const int32_t bytes = std::max(1, (bits + 7) / 8);
        int64_t size = static_cast<int64_t>(bytes) * p->pi_Length * (first ? std::max(first->si_Channels, 1) : 1) * tracks;
        if ((p->pi_SampleFlags & SF_READER) && first && first->si_Extension)
            size = bits == 24 ? static_cast<int64_t>(p->pi_Length) * std::max(first->si_Channels, 1) * tracks * 3
                              : FileSizeOf(first->si_Extension->se_FileName);
        char sz[64];
        FormatInt64Grouped(size, sz, sizeof sz);
        if (first && (first->si_Flags & 0x10000000u) && bits >= 32)
            std::snprintf(text, sizeof text, "%s  %s 32 Bit (Float) %ld Hz L: %s M: %s%s", name.c_str(), word,
                          static_cast<long>(p->pi_SampleRate), len, sz, mark);
        else
            std::snprintf(text, sizeof text, "%s  %s %ld Bit %ld Hz L: %s M: %s%s", name.c_str(), word,
                          static_cast<long>(bits), static_cast<long>(p->pi_SampleRate), len, sz, mark);
        return std::string(text) + " - " + LoadResString(875, "destructive");
    }
    if (IsVirtualProject(p)) {
        if (GI && NameTaken(p, &GI->gi_VirtualProjects, name)) name = plat::os::ShownPath(GetProjektFileName(p));
        const int32_t end = GetObjectsEnd(p, 0);
        FormatSmpte(p, end > 0 ? end : p->pi_Length, len, 0, 0, sizeof len);
        const char* word = first && first->si_Channels == 2 ? "" : tracks > 1 && !(p->pi_SampleFlags & SF_SINGLE_CHANNEL) ? "L & R" : "Mono";
        std::snprintf(text, sizeof text, "%s  %s %ld Hz L: %s%s", name.c_str(), word, static_cast<long>(p->pi_SampleRate),
                      len, mark);
        return text;
    }
    std::string other(1, ' ');
    other.append(p->pi_Name);
    other.push_back(' ');
    return other;
}

void UpdateProjectCaption(ProjektInfo* pi) {
    // The text is made only where it can be shown: a project still without a window
    // (one being opened) costs nothing here.
    if (!pi || !pi->pi_Window || !GetViewHooks().setWindowTitle) return;
    if (TrackCount(pi) == 0 || !(IsWaveProject(pi) || IsVirtualProject(pi))) return;
    ShowProjectCaption(pi, BuildProjectCaption(pi));
}

void ShowProjectCaption(ProjektInfo* pi, const std::string& text) {
    if (!pi || TrackCount(pi) == 0 || !(IsWaveProject(pi) || IsVirtualProject(pi))) return;
    if (!pi->pi_Window || !GetViewHooks().setWindowTitle) return;
    if (GetViewHooks().getWindowTitle && GetViewHooks().getWindowTitle(pi->pi_Window).substr(0, 256) == text.substr(0, 256)) return;
    GetViewHooks().setWindowTitle(pi->pi_Window, text);
}

int32_t UpdateRangeStatus(ProjektInfo* pi, int viaDisplays, int, int) {
    if (!pi) return 0;
    if (pi->pi_RangeInfo.ri_Left < 0) return pi->pi_RangeInfo.ri_Left;
    if (!IsWaveProject(pi) && !IsVirtualProject(pi)) return pi->pi_Kind;
    if (!pi->pi_Window) return 0;
    auto show = viaDisplays ? GetViewHooks().showPositionInTimeDisplays : GetViewHooks().showTransportTime;
    const int32_t s = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t e = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const bool playing = GetViewHooks().isPlaying && GetViewHooks().isPlaying();
    if (show) {
        if (s != e) {
            show(pi, 1, e - s);
            show(pi, 2, e);
        }
        if (!playing) show(pi, 0, s);
    }
    // The video track shows the range's edges; standing, the linked video follows.
    if (plat::gfx::HDC dc = ViewDC(pi)) {
        DrawVideoTrack(pi, false, s, e, dc);
        ReleaseViewDC(pi, dc);
    }
    if (!playing && GetViewHooks().videoFollowCursor) GetViewHooks().videoFollowCursor(pi);
    return 0;
}

namespace {
// The project's tip window made small again (it grows to its text), filled and shown
// at the pointer.
template <typename Fill>
void ShowTipAtPointer(CToolTip* tip, Fill fill) {
    plat::win::SetWindowPos(tip->Handle(), nullptr, 0, 0, 32, 32,
                            plat::win::SWP_NOMOVE | plat::win::SWP_NOZORDER | plat::win::SWP_NOACTIVATE);
    fill();
    tip->Show(nullptr, -1, -1);
}
}  // namespace

void ShowObjectHandleInfo(ProjektInfo* pi, PlayListEntry* o, int32_t kind) {
    if (!pi || !o || !pi->pi_Window || !(IsWaveProject(pi) || IsVirtualProject(pi)) || kind < 0 || kind >= 8) return;
    auto show = GetViewHooks().showPositionInTimeDisplays;
    if (!show) return;
    const int32_t start = o->ple_StartZeit, end = o->ple_EndZeit, length = end - start;
    switch (kind) {
        case 1: show(pi, 0, start), show(pi, 1, length); break;
        case 2: show(pi, 1, length), show(pi, 2, end); break;
        case 5: show(pi, 0, start), show(pi, 1, length), show(pi, 2, end); break;
        default: break;  // volume, fades and fade offsets feed no time display
    }
    // The handle's text at the pointer, unless the context-menu button is held.
    const int menuButton = plat::win::GetSystemMetrics(plat::win::SM_SWAPBUTTON) ? plat::win::VK_LBUTTON
                                                                                  : plat::win::VK_RBUTTON;
    if (plat::win::GetAsyncKeyState(menuButton) < 0) return;
    static constexpr int kHoverKind[8] = {8, 2, 3, 4, 5, 1, 6, 7};
    CToolTip* tip = ProjectToolTip(pi);
    if (!tip || !tip->Handle()) return;
    ShowTipAtPointer(tip, [&] { GetObjectHandleTooltip(tip, pi, o, kHoverKind[kind]); });
}

void ShowCurvePointInfo(ProjektInfo* pi, SampleInfo* track, RubberListEntry* point, int32_t slot) {
    if (!pi || !point || !pi->pi_Window || !(IsWaveProject(pi) || IsVirtualProject(pi))) return;
    CToolTip* tip = ProjectToolTip(pi);
    if (!tip || !tip->Handle()) return;
    ShowTipAtPointer(tip, [&] { GetCurvePointTooltip(tip, pi, track, point, slot < 0 ? -1 : slot); });
}

void EnableDialogItem(void* dialog, int32_t id, bool on) {
    if (plat::win::HWND item = dialog ? plat::win::GetDlgItem(static_cast<plat::win::HWND>(dialog), id) : nullptr)
        plat::win::EnableWindow(item, on);
}

void ShowDialogItem(void* dialog, int32_t id, bool on) {
    if (plat::win::HWND item = dialog ? plat::win::GetDlgItem(static_cast<plat::win::HWND>(dialog), id) : nullptr)
        plat::win::ShowWindow(item, on ? plat::win::SW_SHOW : plat::win::SW_HIDE);
}

int32_t GetDialogItemText(void* dialog, int32_t id, char* buffer, int32_t size) {
    if (!dialog) return 0;
    plat::win::HWND item = plat::win::GetDlgItem(static_cast<plat::win::HWND>(dialog), id);
    return item ? plat::win::GetWindowText(item, buffer, size) : 0;
}

int32_t SetDialogItemText(void* dialog, int32_t id, const char* text) {
    if (!dialog) return 0;
    plat::win::HWND item = plat::win::GetDlgItem(static_cast<plat::win::HWND>(dialog), id);
    return item && plat::win::SetWindowText(item, text) ? 1 : 0;
}
