// Media files no reader takes (Windows Media, AAC, FLAC, ...) converted once into a new
// wave project: the file identification's probe for an audio stream and the import,
// which grows the project as the stream's data come when the file does not tell its
// length.
#pragma once

#include <string>

struct ProjektInfo;

// 1 when the file has an audio stream that decodes; -1 for a media file without one
// (the message was shown); 0 when it is no media file.
int ProbeMediaStreamFile(const char* path);
// Converts the file into a new wave project (".WAV" with its ".HDP") chosen by the
// user; the project, or null. `current` is the project whose folder serves.
ProjektInfo* ImportMediaStreamFile(ProjektInfo* current, const char* path, ProjektInfo* view);
// The same conversion into the given wave file (Windows form), without asking.
ProjektInfo* ImportMediaStreamFileAs(const char* path, const std::string& target);

// Installs the probe and the import as the storage's media-stream hooks.
void InstallMediaStreamHooks();
