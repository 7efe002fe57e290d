// Channel split and join between interleaved stereo and mono wave projects: a
// stereo project's window into a left and a right mono project, two mono projects
// into one stereo project. New projects are named after the source ("_Left",
// "_Right", or the left name without them), numbered while a project of that name
// is open.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Wave project: its window [start, end) into two new mono projects; virtual
// project: the first selected stereo object becomes two grouped mono objects. 1 on
// success, 0 on failure, refusal or cancel.
int SplitStereoProject(ProjektInfo* pi, int32_t start, int32_t end, int32_t hidden, int32_t ask, int32_t ram,
                       ProjektInfo** left, ProjektInfo** right);
// Two mono wave projects into one stereo project of `length` frames (a channel that
// runs out is silent). 1 / 0.
int JoinMonoProjects(ProjektInfo* left, ProjektInfo* right, int32_t leftStart, int32_t rightStart, int32_t length,
                     int32_t hidden, int32_t ask, int32_t ram, ProjektInfo** out);
// Wave project with a mono first track: its window [start, end) into a new stereo
// project holding the channel twice (its window starts minimised); `path`, when
// given, is the new file's folder and name. Virtual project: the first selected
// object over a mono source is given a stereo expansion of its source window
// instead, one undo step "Split Objects"; without such an object nothing changes
// and the answer is 1. 1 on success, 0 on refusal, cancel or abort.
int MakeStereoFromMono(ProjektInfo* pi, int32_t start, int32_t end, int32_t ask, ProjektInfo** out,
                       const char* path);
// The default name of a stereo expansion.
std::string StereoTargetName(ProjektInfo* source, bool ram);
// The default names.
std::string SplitTargetName(ProjektInfo* source, bool right, bool ram);
std::string JoinTargetName(ProjektInfo* left, bool ram);

void SplitStereoSample(SampleInfo* stereo, SampleInfo* left, SampleInfo* right, int64_t start, int64_t targetStart,
                       int64_t frames);
// Writes each value of the mono track's [start, start + frames) twice into the
// stereo track from frame `targetStart`.
void DuplicateMonoSample(SampleInfo* mono, SampleInfo* stereo, int64_t start, int64_t targetStart, int64_t frames);
void JoinMonoSamples(SampleInfo* left, SampleInfo* right, SampleInfo* stereo, int64_t leftStart, int64_t rightStart,
                     int64_t leftFrames, int64_t rightFrames);
