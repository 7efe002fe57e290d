// Media files no reader takes (Windows Media, AAC, FLAC, ...) converted once into a new
// wave file and opened as its wave project: the file identification's probe for an
// audio stream and the import, which keeps the stream's resolution (16 bits, 24 bits,
// float), converts to the stream's end when the file does not tell its length, and
// says when the file is cut short or damaged.
#pragma once

#include <string>

struct ProjektInfo;

// 1 when the file has an audio stream that decodes; -1 for a media file without one
// (the message was shown); 0 when it is no media file.
int ProbeMediaStreamFile(const char* path);
// Converts the file into a new wave project (".WAV" with its ".HDP") chosen by the
// user; the project, or null. `current` is the project whose folder serves.
ProjektInfo* ImportMediaStreamFile(ProjektInfo* current, const char* path, ProjektInfo* view);
// What a conversion found.
struct MediaStreamConversion {
    std::string problem;  // why there is no project ("" when there is one)
    std::string damage;   // what is wrong with the source ("cut at byte N: ..."), "" when whole
    bool cut = false;     // the damage is an early end of the file
    std::string note;     // how the resolution changed, "" when it was kept
    std::string file;     // the wave file made (Windows form)
    int bits = 16;        // its sample width (32: float)
    bool isFloat = false;
};

// The same conversion into the given wave file (Windows form), without asking. It is
// written under "<target>.part" and takes the target's name when it is whole (or the
// user stopped it); a conversion of a cut or damaged file goes to "<name>.cut.WAV" or
// "<name>.damaged.WAV" and opens from there. With `result` nothing is shown: the caller says what it holds;
// without it, damage and a changed resolution are shown as messages.
ProjektInfo* ImportMediaStreamFileAs(const char* path, const std::string& target, MediaStreamConversion* result = nullptr);

// Installs the probe and the import as the storage's media-stream hooks.
void InstallMediaStreamHooks();
