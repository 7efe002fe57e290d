// The program's display: the backend choice at start and the requester
// snapshot used by the display smoke test.
#pragma once

#include <string>

// Chooses the display backend ("sdl", "headless" or "auto"; empty: the QOR_DISPLAY
// environment variable, else auto) and installs the window-based requesters.
// Returns the backend's name.
std::string SetupDisplay(const std::string& choice);

// Shows a two-choice requester, writes its snapshot to DIR/requester.bmp and
// DIR/requester.png once it is painted, answers it with Enter through the
// input path, and returns 0 when it closed with its first button.
int RunRequesterSnapshot(const std::string& dir);
// The texts of that requester (the test renders the same one headless).
extern const char* const kSnapshotRequesterText;
extern const char* const kSnapshotRequesterFirst;
extern const char* const kSnapshotRequesterSecond;
