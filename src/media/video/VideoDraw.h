// The pictures of a project's video drawn into the program's windows: one picture
// fitted into a rectangle (the video window), and the video track of the arrangement
// (a strip of pictures along the shown time and two boxes with the pictures at the
// range's two edges).
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "media/video/ProjectVideo.h"
#include "platform/gfx/DC.h"

// The project's streams, opened when its video reads through the picture sources.
ProjectVideoState* ProjectVideoStreams(ProjektInfo* pi);

// Draws the picture of a project position into a rectangle, fitted and centred
// (dark grey without a picture); windowMode prefers the full-size second stream.
// True when a picture was drawn.
bool DrawVideoPicture(plat::gfx::HDC dc, ProjektInfo* pi, int64_t position, const plat::gfx::RECT& target,
                      bool windowMode);

// The packed picture of a project position (null when none); it stays valid until
// the stream's next picture.
const uint8_t* VideoPictureAt(ProjektInfo* pi, int64_t position, bool windowMode);

// Where the video track lies in the project window: the strip and the two boxes
// (set by the window's layout; empty rectangles when not shown).
void SetVideoTrackPlace(ProjektInfo* pi, const plat::gfx::RECT& strip, const plat::gfx::RECT& boxA,
                        const plat::gfx::RECT& boxB, int64_t visibleStart, int64_t visibleEnd);
// The strip of pictures (flag 0x20, with drawStrip) and the boxes at positions A and B
// (flag 0x40; -1 leaves a box out). Drawn now, under the video lock. Returns the
// number of pictures drawn.
int32_t DrawVideoTrack(ProjektInfo* pi, bool drawStrip, int64_t positionA, int64_t positionB, plat::gfx::HDC dc);

// The video of a project whose file reads through the picture sources: the
// project's streams opened (flags 0xC04 set); 1 when it has one afterwards.
int LoadProjectVideo(ProjektInfo* pi);
// An AVI file as the project's video: its streams opened (the first two; more are
// reported with "Too many Streams!", a file that does not open with "LoadError"), and a
// video longer than the project lengthens the project. 1 on success.
int LoadAVIVideo(ProjektInfo* pi, const char* path);
// The length of the file's first video stream in ms; -1 when the file does not open.
int32_t GetAVIVideoLength(const char* path);
