// The file openers the views use, kept apart because the audio-file opener and the
// project-file loader cannot share one translation unit.
#pragma once
#include <string>
#include "engine/Records.h"

// Opens a wave file (WAV, AIFF, ...) as a wave project; none on failure.
ProjektInfo* OpenAudioFileAsProjekt(const std::string& path);
// Writes a project file (virtual or wave project) under the path; 1 on success.
int SaveProjectFileAt(ProjektInfo* pi, const std::string& path);
