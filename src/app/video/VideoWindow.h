// The Video Monitor (template 618): one modeless window for the program that shows
// the picture of the linked video at the play position, runs its clock while the
// project plays, follows the audio position and can be sized to the video; and the
// Media Link layer that opens, plays, stops and seeks a project's linked media.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "media/video/VideoClock.h"
#include "media/video/VideoDraw.h"
#include "platform/win/windows/Window.h"

// ---- The video window ----
int ShowVideoWindow(ProjektInfo* pi, const plat::win::RECT* rect);
void PrepareVideoStart();
// 1 when the video was running already.
int StartVideo(ProjektInfo* pi);
void StopVideo();
void SetVideoPosition(double ms);
// ms: the audio position in video time; returns clock - ms.
int32_t FollowAudioPosition(ProjektInfo* pi, int32_t ms);
void ForgetVideoProject(ProjektInfo* pi);
plat::win::HWND VideoWindowHandle();
ProjektInfo* VideoWindowProject();
VideoClock& VideoWindowClock();
bool VideoTimerRunning();
class CDirectDrawWindow;
CDirectDrawWindow& VideoOverlay();
// The project position drawn last into the window (-1 none) and the number of drawings.
int64_t VideoLastDrawnPosition();
int32_t VideoDrawCount();

// ---- Media Link ----
// 0 on success, 265 when the video streams cannot be opened.
int32_t OpenLinkedMedia(const char* path, ProjektInfo* pi);
void CloseLinkedMedia(ProjektInfo* pi);
void PlayLinkedVideo(ProjektInfo* pi, bool report);
void StopLinkedVideo(ProjektInfo* pi);
void SeekLinkedMedia(ProjektInfo* pi, double ms);
void SeekLinkedMediaAtPlayStart(ProjektInfo* pi);
// A project whose link plays and is open: the media goes to the media time of the
// cursor (the cursor moved while nothing plays).
void SyncLinkedMediaPosition(ProjektInfo* pi);
// The program's own link (recording): opened when it is not, and sought to the media
// time of `position` at `sampleRate`.
void SeekLinkedMediaGlobal(int32_t sampleRate, int32_t position);
// The playback speed of the linked media: playback speed factor x correction factor
// (the whole-file player runs its clock at that rate).
void SetLinkedMediaSpeed(ProjektInfo* pi, double playbackSpeed);
// The length of the linked media in ms (0 when unknown).
int32_t GetLinkedMediaLength(ProjektInfo* pi);
// The video's position in ms, -1 when it is not playing.
int32_t GetLinkedMediaPosition(ProjektInfo* pi, bool* playing);
// Media Link dialog (135); the command a page button chose is posted afterwards.
void RunMediaLinkDialog(ProjektInfo* pi);
// The file check of the dialog: usable or not (sets the video-stream bits of a project).
bool CheckLinkedMediaFile(ProjektInfo* pi, const char* path, bool* video);
// The audio of a linked video as a WAV file beside it; the path written, empty on failure.
std::string ExtractLinkedAudio(ProjektInfo* pi);

// Program shut-down: the video stops, its window closes and every project's video
// streams and player are released.
void ShutDownVideo();

// Installs the video hooks of playback, synchronisation, notifications and the
// video window's size commands.
void InstallVideoHooks();
