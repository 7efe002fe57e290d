// The video a project shows: which source reads a video file (by extension, then by
// trial in a fixed order), the two streams a project keeps while it shows its video
// (the first for the arrangement's strip, the second for the video window), the
// whole-file player, and the video state a project carries beside its record.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "media/video/VideoStream.h"

// Video state of one project (made on first use, dropped with the project).
struct ProjectVideoState {
    VideoStream* pv_Streams[2] = {nullptr, nullptr};
    bool pv_DrawHandles[2] = {false, false};
    int32_t pv_CurrentStream = -1;
    int32_t pv_VideoLengthMs = 0;
    CDirectVideo* pv_Player = nullptr;
    WindowPlacement pv_Placement{};
    bool pv_PlacementStored = false;
};
// The project's video state; null when it has none and make is false.
ProjectVideoState* ProjectVideo(const ProjektInfo* pi, bool make = true);
// Closes the project's streams and player and forgets its state (project close).
void DropProjectVideo(const ProjektInfo* pi);

// Project flags (pi_LinkFlags) of the video.
constexpr uint32_t LF_PLAY = 0x1, LF_RELOAD = 0x2, LF_OPEN = 0x4, LF_IN_WINDOW = 0x8, LF_NO_SOUND = 0x10,
                   LF_TRACK = 0x20, LF_FRAMES = 0x40, LF_SYNC = 0x100, LF_STREAMS = 0x400, LF_WINDOW = 0x800,
                   LF_DIRECTSHOW = 0x1000, LF_FRAME_WINDOW = 0x2000;

// 0 none, 1 JPEG container, 2 AVI/DV, 3 MPEG, 4 Windows Media, 5 QuickTime. *directShow
// (when given) receives CanPlayWithDirectShow of the same path.
int32_t ProbeVideoFile(const char* path, bool* directShow);
// The length of the file probed last, in sample frames at 44 100 Hz.
void SetLastMediaLength(int32_t samples);
int32_t GetLastMediaLength();

// 1 when the project shows a video afterwards (also when it already had one).
int OpenProjectVideo(ProjektInfo* pi, const char* path);
void CloseProjectVideo(ProjektInfo* pi);
double GetProjectVideoFrameRate(ProjektInfo* pi);
void GetProjectVideoSize(ProjektInfo* pi, int32_t* width, int32_t* height);
// The video length of the project in ms (0 when none).
int32_t GetProjectVideoLength(ProjektInfo* pi);

// The whole-file player of a project: 1 on success (never for ".bkv").
int OpenDirectShowVideo(ProjektInfo* pi, const char* path);
void SeekDirectShowVideo(ProjektInfo* pi, double ms);
