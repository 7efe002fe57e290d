// Which source reads a video file, and the video streams of a project.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "media/video/ProjectVideo.h"

namespace {

// Decides which source reads a video file and owns the streams and player each project uses for
// it. Probing and opening go through the same order: JPEG container by extension, then DV, MPEG,
// ASF and QuickTime, where a short trial must succeed before the real stream is opened. Probing
// closes its stream again and leaves the kind and the length, while opening keeps two streams in
// the project's state. The mutex guards the map of states, not the contents of a state, and
// DropProjectVideo must run before a project goes away.
std::mutex g_projectVideoMutex;
// A std::map keeps its elements in place while others are added or erased, so the pointers
// ProjectVideo hands out stay valid until that project's own entry is erased.
std::map<const ProjektInfo*, ProjectVideoState>& States() {
    static std::map<const ProjektInfo*, ProjectVideoState> m;
    return m;
}
int32_t g_lastMediaLength = 0;

std::string LowerExtension(const char* path) {
    const std::string p = path ? path : "";
    const size_t dot = p.find_last_of('.');
    const size_t slash = p.find_last_of("\\/");
    // A dot before the last slash belongs to a folder: "a.b/clip" has no extension, "a.b/clip.AVI"
    // gives ".avi".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = p.substr(dot);
    // std::tolower needs a value in the unsigned char range, so a negative char is cast first.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

bool ExtensionIn(const std::string& e, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (e == x) return true;
    return false;
}

// Opens a stream for the probe, records its length, closes and deletes it.
bool ProbeWith(VideoStream* s, const char* path, uint32_t flags) {
    // The makers allocate with nothrow, so a null stream arrives here and counts as a failed
    // probe.
    if (!s) return false;
    bool ok = s->Open(path, &kVideoFormatRGB24, flags) == VS_OK;
    int64_t ms = 0;
    ok = ok && s->GetLength(2, VU_MS, &ms) == VS_OK;
    // Converts to sample frames, 2000 ms becoming 88200. Only a success writes it, so a failed
    // probe keeps the earlier length.
    if (ok) SetLastMediaLength(static_cast<int32_t>(44100.0 * static_cast<double>(ms) * 0.001));
    s->Close();
    delete s;
    return ok;
}

// Takes the slot by reference and nulls it, so closing twice does nothing the second time.
void CloseStreamSlot(VideoStream*& s) {
    if (!s) return;
    s->Stop();
    s->Close();
    delete s;
    s = nullptr;
}

}  // namespace

// Collects one letter for each trial actually run (D, M, A, Q). A file turned away by its
// extension leaves no letter, and nothing here empties the log.
std::string& VideoTrialLog() {
    static std::string log;
    return log;
}

// The fixed value makes CreateMPEGVideoStream choose CMPEGDX8Stream.
int32_t GetDirectXVersion() { return 0x800; }

VideoStream* CreateJpegVideoStream() { return new (std::nothrow) CJpegVideoStream(); }
VideoStream* CreateAviDVStream() { return new (std::nothrow) CAviDVStream(); }
VideoStream* CreateASFStream() { return new (std::nothrow) CASFStream(); }
VideoStream* CreateQuickTimeMovie() { return new (std::nothrow) CQuickTimeMovie(); }
VideoStream* CreateMPEGVideoStream() {
    static const int32_t version = GetDirectXVersion();
    if (version >= 0x800) return new (std::nothrow) CMPEGDX8Stream();
    return new (std::nothrow) CMPEG1Stream();
}

// The extensions listed are refused without opening the file; an unknown or absent extension still
// gets a trial. The trial object is a local one, separate from the stream opened later.
bool IsDVVideoFile(const char* path) {
    if (!path || ExtensionIn(LowerExtension(path), {".mov", ".wmv", ".asf", ".mpg", ".wav"})) return false;
    VideoTrialLog() += 'D';
    CAviDVStream trial;
    return trial.Probe(path) == VS_OK;
}

bool IsMPEGVideoFile(const char* path) {
    if (!path || ExtensionIn(LowerExtension(path), {".mov", ".wmv", ".asf", ".avi", ".mp3", ".qmp"})) return false;
    VideoTrialLog() += 'M';
    CMPEG1Stream trial;
    return trial.Probe(path) == VS_OK;
}

bool IsASFVideoFile(const char* path) {
    if (!path || ExtensionIn(LowerExtension(path), {".mov", ".mpg", ".avi"})) return false;
    VideoTrialLog() += 'A';
    CASFStream trial;
    return trial.Probe(path) == VS_OK;
}

// Unlike the other trials this one lists the extensions it accepts, so a QuickTime file with
// another name is not tried.
bool IsQuickTimeMovieFile(const char* path) {
    if (!path || !ExtensionIn(LowerExtension(path), {".mov", ".qt"})) return false;
    VideoTrialLog() += 'Q';
    CQuickTimeMovie trial;
    return trial.Probe(path) == VS_OK;
}

void SetLastMediaLength(int32_t samples) { g_lastMediaLength = samples; }
int32_t GetLastMediaLength() { return g_lastMediaLength; }

namespace {
int32_t ProbeVideoKinds(const char* path, bool* directShow);
}  // namespace

int32_t ProbeVideoFile(const char* path, bool* directShow) {
    // Whatever a source throws while it reads a file only makes the file no video.
    try {
        return ProbeVideoKinds(path, directShow);
    } catch (...) {
        return 0;
    }
}

namespace {
int32_t ProbeVideoKinds(const char* path, bool* directShow) {
    if (!path) return 0;
    // A .bkv file that opens returns before *directShow is written, so the caller must give it a
    // value beforehand. One that does not open goes on to the other kinds.
    if (LowerExtension(path) == ".bkv" && ProbeWith(CreateJpegVideoStream(), path, 0)) return 1;
    if (directShow) *directShow = CanPlayWithDirectShow(path);
    if (IsDVVideoFile(path)) {
        VideoStream* s = CreateAviDVStream();
        bool ok = s && s->Open(path, &kVideoFormatRGB24, 2) == VS_OK;
        int64_t ms = 0;
        ok = ok && s->GetLength(2, VU_MS, &ms) == VS_OK;
        if (s && !ok) {
            s->Close();
            // Second attempt with flag 0x10 on the same stream object, which is closed first
            // because the first attempt may have left it open.
            ok = s->Open(path, &kVideoFormatRGB24, 0x10) == VS_OK && s->GetLength(2, VU_MS, &ms) == VS_OK;
        }
        if (ok) SetLastMediaLength(static_cast<int32_t>(44100.0 * static_cast<double>(ms) * 0.001));
        if (s) {
            s->Close();
            delete s;
        }
        if (ok) return 2;
    }
    // A DV file that passed its trial but did not open also arrives here. For an extension no list
    // names, the trials run D, M, A and the result is 0 when none succeeds.
    if (IsMPEGVideoFile(path) && ProbeWith(CreateMPEGVideoStream(), path, 0)) return 3;
    if (IsASFVideoFile(path) && ProbeWith(CreateASFStream(), path, 0)) return 4;
    if (IsQuickTimeMovieFile(path) && ProbeWith(CreateQuickTimeMovie(), path, 0)) return 5;
    return 0;
}
}  // namespace

ProjectVideoState* ProjectVideo(const ProjektInfo* pi, bool make) {
    if (!pi) return nullptr;
    // The lock covers only the lookup or insertion; the caller uses the returned state without it.
    std::lock_guard<std::mutex> lock(g_projectVideoMutex);
    auto& m = States();
    auto it = m.find(pi);
    if (it != m.end()) return &it->second;
    if (!make) return nullptr;
    return &m[pi];
}

void DropProjectVideo(const ProjektInfo* pi) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (!v) return;
    // The state holds raw pointers and erasing it frees none of them, so streams and player are
    // closed and deleted first. The mutex is taken only for the erase, since ProjectVideo locks it
    // too and it is not recursive.
    CloseProjectVideo(const_cast<ProjektInfo*>(pi));
    if (v->pv_Player) {
        v->pv_Player->Close();
        delete v->pv_Player;
        v->pv_Player = nullptr;
    }
    std::lock_guard<std::mutex> lock(g_projectVideoMutex);
    States().erase(pi);
}

namespace {

using Maker = VideoStream* (*)();

// One kind: the first stream opened and started with its length, then a second one.
bool OpenKind(ProjectVideoState* v, Maker make, const char* path, uint32_t flags1, uint32_t flags2) {
    VideoStream* first = make();
    if (!first) return false;
    int64_t ms = 0;
    // Nothing is written to the state until the first stream has opened and started, so after a
    // failure the caller can try the next kind.
    if (first->Open(path, &kVideoFormatRGB24, flags1) != VS_OK || first->Start(VU_MS, 0, 0) != VS_OK) {
        first->Close();
        delete first;
        return false;
    }
    first->GetLength(2, VU_MS, &ms);
    v->pv_VideoLengthMs = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
    v->pv_Streams[0] = first;
    // The first stream alone is enough for success; if no second one can be made, its slot stays
    // null and readers fall back to the first.
    if (VideoStream* second = make()) {
        if (second->Open(path, &kVideoFormatRGB24, flags2) == VS_OK) second->Start(VU_MS, 0, 0);
        v->pv_Streams[1] = second;
    }
    return true;
}

}  // namespace

int OpenProjectVideo(ProjektInfo* pi, const char* path) {
    ProjectVideoState* v = ProjectVideo(pi);
    if (!v || !path) return 0;
    // An open video is kept whatever the path, so CloseProjectVideo must come before showing
    // another file.
    if (v->pv_Streams[0]) return 1;
    v->pv_DrawHandles[0] = v->pv_DrawHandles[1] = true;
    v->pv_CurrentStream = 0;
    if (LowerExtension(path) == ".bkv" && OpenKind(v, CreateJpegVideoStream, path, 0, 0)) return 1;
    // The second try adds 0x10 to both flag values, matching the second attempt in the probe.
    if (IsDVVideoFile(path) &&
        (OpenKind(v, CreateAviDVStream, path, 4, 1) || OpenKind(v, CreateAviDVStream, path, 0x14, 0x11)))
        return 1;
    if (IsMPEGVideoFile(path) && OpenKind(v, CreateMPEGVideoStream, path, 0, 0)) return 1;
    if (IsASFVideoFile(path) && OpenKind(v, CreateASFStream, path, 0, 0)) return 1;
    if (IsQuickTimeMovieFile(path) && OpenKind(v, CreateQuickTimeMovie, path, 0, 0)) return 1;
    return 0;
}

// Closes the two streams only; the player stays until DropProjectVideo or a failed
// OpenDirectShowVideo deletes it.
void CloseProjectVideo(ProjektInfo* pi) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (!v) return;
    for (int i = 0; i < 2; ++i) {
        CloseStreamSlot(v->pv_Streams[i]);
        v->pv_DrawHandles[i] = false;
    }
    v->pv_CurrentStream = -1;
}

// Gives 0 when no rate can be read, a value VideoClock::Start replaces by 10.
double GetProjectVideoFrameRate(ProjektInfo* pi) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (!v || !v->pv_Streams[0] || !(pi->pi_LinkFlags & LF_STREAMS)) return 0;
    VideoStreamInfo info{};
    if (v->pv_Streams[0]->GetInfo(&info) != VS_OK) return 0;
    return info.vsi_FrameRate;
}

// Both pointers are written at once and must not be null. With an active player only the player is
// asked, and the size stays 0 x 0 if it gives none.
void GetProjectVideoSize(ProjektInfo* pi, int32_t* width, int32_t* height) {
    *width = *height = 0;
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (!v) return;
    VideoStreamInfo info{};
    if ((pi->pi_LinkFlags & LF_DIRECTSHOW) && v->pv_Player) {
        if (v->pv_Player->GetInfo(&info) == VS_OK) {
            *width = info.vsi_Right - info.vsi_Left;
            *height = info.vsi_Bottom - info.vsi_Top;
        }
        return;
    }
    if (pi->pi_LinkFlags & LF_STREAMS) {
        VideoStream* s = v->pv_Streams[1] ? v->pv_Streams[1] : v->pv_Streams[0];
        if (s && s->GetInfo(&info) == VS_OK) {
            *width = info.vsi_Right - info.vsi_Left;
            *height = info.vsi_Bottom - info.vsi_Top;
        }
    }
}

int32_t GetProjectVideoLength(ProjektInfo* pi) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (!v) return 0;
    // The player is asked anew on each call, while the streams' length was stored when they were
    // opened.
    if ((pi->pi_LinkFlags & LF_DIRECTSHOW) && v->pv_Player) {
        int64_t ms = 0;
        v->pv_Player->GetLength(2, VU_MS, &ms);
        return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
    }
    return v->pv_VideoLengthMs;
}

int OpenDirectShowVideo(ProjektInfo* pi, const char* path) {
    if (!pi || !path || LowerExtension(path) == ".bkv") return 0;
    ProjectVideoState* v = ProjectVideo(pi);
    // An existing player is reused for the new file.
    if (!v->pv_Player) v->pv_Player = new (std::nothrow) CDirectVideo();
    if (v->pv_Player && v->pv_Player->Open(path, &kVideoFormatRGB24, 0) == VS_OK) {
        pi->pi_LinkFlags |= LF_DIRECTSHOW;
        v->pv_Player->SetVolume((pi->pi_LinkFlags & LF_NO_SOUND) ? 0 : 127);
        return 1;
    }
    // A failure also gives up a player that was showing an earlier file, so LF_DIRECTSHOW is not
    // left set without a player.
    pi->pi_LinkFlags &= ~LF_DIRECTSHOW;
    if (v->pv_Player) {
        v->pv_Player->Close();
        delete v->pv_Player;
        v->pv_Player = nullptr;
    }
    return 0;
}

void SeekDirectShowVideo(ProjektInfo* pi, double ms) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    // The fraction of a millisecond is cut off; without a player the call does nothing.
    if (v && v->pv_Player) v->pv_Player->Seek(static_cast<int64_t>(ms));
}
