// Session files (".QOR"): which project windows are open and where they and the main
// window stand, one line each, followed by an ini part with the floating windows
// (time display, transport console, mixer, analysis windows). The reader, the
// "Session (*.QOR)..." and "Save Session..." commands, and the start-up passes.
#pragma once

#include <cstdint>
#include <string>

// Line and name limits of the window part; longer lines and names are skipped.
constexpr size_t kSessionLineMax = 359, kSessionNameMax = 259;

// What one window line says.
enum class SessionLineKind {
    Skip,        // empty, overlong, an unclosed quote, a name too long, too few numbers
    MainWindow,  // "MainWindow" in any letter case
    End,         // "end" or "[End]" exactly: the window part ends, nothing follows
    Section,     // any other name starting with "[": the window part ends
    Project,     // a project file's path
};
struct SessionLine {
    std::string name;
    // min x, min y, max x, max y, left, right, top, bottom, flags, show command.
    int32_t v[10] = {};
};
// Parses one line (without its LF; CRs are dropped first).
SessionLineKind ParseSessionLine(const std::string& line, SessionLine* out);
// The line written for a window: the name (quoted when it holds a blank) and the ten numbers.
std::string FormatSessionLine(const std::string& name, const int32_t v[10]);

// Reads the window part of a session file (Windows-form path): project lines open
// their projects when openProjects is set, the main window line places the main
// frame when placeMainWindow is set. Returns 0 at the end of the file or at an exact
// end line, 1 at a "[" line, -1 when the file cannot be opened. `placed` (may be
// null) tells whether a main window line was applied.
int ReadSessionFile(const std::string& path, int openProjects, int placeMainWindow, bool* placed = nullptr);
// Set while ReadSessionFile runs.
bool IsReadingSession();
// Whether a path names a session file (by its extension).
bool IsSessionFileName(const std::string& path);

// "Session (*.QOR)...": asks for the file, reads it whole, puts it on the recent-file
// list and reopens the floating windows by its ini part.
void OpenSessionCommand();
// The same without the dialog (path in Windows form); false when it could not be read.
bool OpenSessionFile(const std::string& path);
// "Save Session...": asks for the name and writes the session.
void SaveSessionCommand();
// Writes the session of the open windows to a path (Windows form): written under a
// temporary name and put in place. False with *error set when that failed.
bool WriteSessionFile(const std::string& path, std::string* error);

// Installs the session reader at start-up and the two File menu commands.
void InstallSessionHooks();
