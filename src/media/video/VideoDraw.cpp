// Drawing the pictures of a project's video (see VideoDraw.h).
#include "media/video/VideoDraw.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "platform/win/windows/Messages.h"
#include "media/video/VideoClock.h"
#include "platform/os/files/Path.h"
#include "ui/widgets/CDIB.h"

namespace pg = plat::gfx;


namespace {

// Fetches pictures of a project's video and paints them into the video window's rectangle or the
// arrangement's track, and loads a linked file as that video. The layout stores the track's place
// per project, and DrawVideoTrack copies it out before painting. Each picture takes the same path:
// the project position becomes a video time, the chosen stream delivers a packed picture for it,
// and that is scaled into its rectangle. LoadProjectVideo hands AVI files to LoadAVIVideo, which
// can also lengthen the project.
struct TrackPlace {
    pg::RECT strip{}, boxA{}, boxB{};
    int64_t start = 0, end = 0;
};
std::mutex g_placeMutex;
std::map<const ProjektInfo*, TrackPlace>& Places() {
    static std::map<const ProjektInfo*, TrackPlace> m;
    return m;
}
bool EmptyRect(const pg::RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// Opens the streams late, from the linked file, when the state exists, its first slot is empty and
// LF_STREAMS is set. The state is looked up again at the end, and a project without any state gets
// null.
ProjectVideoState* ProjectVideoStreams(ProjektInfo* pi) {
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (v && !v->pv_Streams[0] && (pi->pi_LinkFlags & LF_STREAMS) && pi->pi_LinkFile[0])
        OpenProjectVideo(pi, pi->pi_LinkFile);
    return ProjectVideo(pi, false);
}


const uint8_t* VideoPictureAt(ProjektInfo* pi, int64_t position, bool windowMode) {
    ProjectVideoState* v = ProjectVideoStreams(pi);
    // Window mode falls back to the first stream when there is no second one.
    VideoStream* s = v ? (windowMode && v->pv_Streams[1] ? v->pv_Streams[1] : v->pv_Streams[0]) : nullptr;
    VideoStreamInfo info{};
    if (!s || s->GetInfo(&info) != VS_OK || info.vsi_Right <= 0 || info.vsi_Bottom <= 0) return nullptr;
    const int64_t ms = VideoMsOfProjectPosition(position, pi->pi_SampleRate, pi->pi_LinkOffset,
                                                pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0);
    const uint8_t* pic = nullptr;
    int64_t at = ms;
    // A position before the start of the video gives a negative time and so no picture.
    if (ms < 0 || s->GetFrame(VU_MS, &at, nullptr, &pic, 0) != VS_OK) return nullptr;
    return pic;
}

bool DrawVideoPicture(pg::HDC dc, ProjektInfo* pi, int64_t position, const pg::RECT& target, bool windowMode) {
    if (!dc || !pi) return false;
    const uint8_t* pic = VideoPictureAt(pi, position, windowMode);
    if (!pic) {
        // No picture: the rectangle in dark grey.
        dc->FillRect(&target, static_cast<pg::HBRUSH>(pg::GetStockObject(pg::DKGRAY_BRUSH)));
        return false;
    }
    const auto* h = PackedHeader(pic);
    // Too wide: the target's width, centred vertically; else centred horizontally.
    const pg::RECT fit = FitPictureInto(h->biWidth, h->biHeight, target);
    const int32_t x = fit.left, y = fit.top, w = fit.right - fit.left, hh = fit.bottom - fit.top;
    // A target too small to hold one pixel of the fitted picture draws nothing and does not count
    // as drawn.
    if (w < 1 || hh < 1) return false;
    // The packed picture is a 40-byte bitmap header with the pixels directly behind it, so the
    // same pointer serves as bitmap info and, 40 bytes on, as pixel data.
    dc->StretchDIBits(x, y, w, hh, 0, 0, h->biWidth, h->biHeight, pic + 40,
                      reinterpret_cast<const pg::BITMAPINFO*>(pic), pg::DIB_RGB_COLORS, pg::SRCCOPY);
    return true;
}

void SetVideoTrackPlace(ProjektInfo* pi, const pg::RECT& strip, const pg::RECT& boxA, const pg::RECT& boxB,
                        int64_t visibleStart, int64_t visibleEnd) {
    std::lock_guard<std::mutex> lock(g_placeMutex);
    Places()[pi] = TrackPlace{strip, boxA, boxB, visibleStart, visibleEnd};
}

int32_t DrawVideoTrack(ProjektInfo* pi, bool drawStrip, int64_t positionA, int64_t positionB, pg::HDC dc) {
    if (!pi || !dc || pi->pi_Kind != 2 || !(pi->pi_LinkFlags & (LF_TRACK | LF_FRAMES))) return 0;
    TrackPlace place;
    {
        // The place is copied under its mutex and the mutex released before drawing, so a layout
        // change never waits for pictures to be decoded.
        std::lock_guard<std::mutex> lock(g_placeMutex);
        auto it = Places().find(pi);
        if (it == Places().end()) return 0;
        place = it->second;
    }
    if (EmptyRect(place.strip)) return 0;
    VideoLock lock;
    int32_t drawn = 0;
    if ((pi->pi_LinkFlags & LF_TRACK) && drawStrip) {
        ProjectVideoState* v = ProjectVideoStreams(pi);
        VideoStreamInfo info{};
        if (v && v->pv_Streams[0] && v->pv_Streams[0]->GetInfo(&info) == VS_OK && info.vsi_Bottom > 0) {
            const pg::RECT& r = place.strip;
            const int32_t th = r.bottom - r.top, tw = r.right - r.left;
            // Picture width for the strip's height; as many slots as fit, one pixel apart.
            const int32_t pw = std::max(1, static_cast<int32_t>(static_cast<double>(th) / info.vsi_Bottom * info.vsi_Right));
            // A 400 x 60 strip with a 320 x 240 video gives pictures 80 wide and (400 + 2) / 81 =
            // 4 slots.
            const int32_t n = (tw + 2) / (pw + 1);
            const double span = static_cast<double>(place.end - place.start);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t left = r.left + i * (pw + 1);
                // Each slot shows the time at its left edge. In a strip 400 wide that shows
                // positions 0 to 400000, the slot starting 162 pixels in shows position 162000.
                const int64_t pos = place.start + static_cast<int64_t>(span * (left - r.left) / std::max(1, tw));
                const pg::RECT slot{left, r.top, left + pw, r.bottom};
                drawn += DrawVideoPicture(dc, pi, pos, slot, false) ? 1 : 0;
            }
        } else {
            // Without a readable first stream the whole strip turns grey and adds nothing to the
            // count.
            dc->FillRect(&place.strip, static_cast<pg::HBRUSH>(pg::GetStockObject(pg::DKGRAY_BRUSH)));
        }
    }
    // The boxes depend only on their own flag and positions, so they are drawn even when drawStrip
    // is false.
    if (pi->pi_LinkFlags & LF_FRAMES) {
        if (positionA >= 0 && !EmptyRect(place.boxA)) drawn += DrawVideoPicture(dc, pi, positionA, place.boxA, false);
        if (positionB >= 0 && !EmptyRect(place.boxB)) drawn += DrawVideoPicture(dc, pi, positionB, place.boxB, false);
    }
    return drawn;
}

int32_t GetAVIVideoLength(const char* path) {
    if (!path || !path[0]) return -1;
    plat::codec::VideoFileFacts facts;
    if (!plat::codec::ReadVideoFileFacts(plat::os::ToLocalPath(path), &facts) || facts.videoStreams < 1) return -1;
    // Lengths beyond the 32-bit range are capped, so a huge value cannot turn negative and look
    // like the -1 of a failure.
    return static_cast<int32_t>(std::min<int64_t>(facts.lengthMs, INT32_MAX));
}

int LoadAVIVideo(ProjektInfo* pi, const char* path) {
    if (!pi || !path || !path[0]) return 0;
    plat::codec::VideoFileFacts facts;
    if (!plat::codec::ReadVideoFileFacts(plat::os::ToLocalPath(path), &facts)) {
        ShowMessage("LoadError", plat::win::MB_OK);
        return 0;
    }
    // The first two streams are kept: more are reported.
    if (facts.streams > 2) ShowMessage("Too many Streams!", plat::win::MB_OK);
    pi->pi_LinkFlags |= LF_STREAMS | LF_WINDOW;
    if (!OpenProjectVideo(pi, path)) return 0;
    // LF_OPEN is set only once the streams are open.
    pi->pi_LinkFlags |= LF_OPEN;
    // A video longer than the project lengthens it (nothing lies past the old end, so
    // nothing moves); the caller redraws the project's views.
    const int32_t ms = GetAVIVideoLength(path);
    const int64_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The product needs 64 bits: one hour is 3600000 ms, and times 44100 that is far beyond 32
    // bits. Divided by 1000 it gives 158760000 samples.
    const int64_t samples = ms > 0 ? static_cast<int64_t>(ms) * rate / 1000 : 0;
    if (samples > pi->pi_Length) pi->pi_Length = static_cast<int32_t>(std::min<int64_t>(samples, 0x78000000));
    return 1;
}

int LoadProjectVideo(ProjektInfo* pi) {
    if (!pi || !pi->pi_LinkFile[0] || !plat::os::FileExistsWin(pi->pi_LinkFile)) return 0;
    // Clears LF_STREAMS, LF_WINDOW and the bit 0x80 before the file is probed, so a file that no
    // source reads leaves them off.
    pi->pi_LinkFlags &= ~0xC80u;
    if (ProbeVideoFile(pi->pi_LinkFile, nullptr) <= 0) return 0;
    std::string ext = pi->pi_LinkFile;
    // Takes the last four characters, dot included; a shorter name counts as having no extension.
    ext = ext.size() >= 4 ? ext.substr(ext.size() - 4) : "";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only this branch compares the video's length with the project's; the other kinds leave
    // pi_Length as it is.
    if (ext == ".avi") return LoadAVIVideo(pi, pi->pi_LinkFile);
    pi->pi_LinkFlags |= LF_STREAMS | LF_WINDOW;
    if (!OpenProjectVideo(pi, pi->pi_LinkFile)) return 0;
    pi->pi_LinkFlags |= LF_OPEN;
    return 1;
}
