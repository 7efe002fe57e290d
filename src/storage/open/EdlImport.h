// Edit-list import: reads an ".EDL" text file (source table, tracks with their
// objects, volume and pan curves, markers) into a new virtual project, and the rule
// that gives markers named "Bar" or "Quar" their kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// 1 when the name is at least four characters long and ends in ".EDL" (any case).
int IsEditListName(ProjektInfo* pi, const char* name);

// Asks for a file when `path` is none (or empty); 0 when the file dialog was
// cancelled, else 1 (also when the file cannot be opened).
int ImportEdlFile(const char* path);

// One line of an edit list that was not used, and why.
struct EdlLineError {
    int64_t line;  // 1-based line number in the file
    std::string text;
};

// What an import did, for callers that want more than the message box.
struct EdlImportResult {
    ProjektInfo* project = nullptr;   // the virtual project made, none when nothing was built
    int32_t objects = 0;              // objects placed
    std::vector<EdlLineError> errors; // the first kMaxEdlErrors problems, in file order
    int64_t errorCount = 0;           // all problems found
};
constexpr size_t kMaxEdlErrors = 100;

// Reads an edit list from an open file (read from its start) into a new project
// named `projectName` (".VIP" is forced). Lines that cannot be used are listed
// in one message box at the end. Always 1.
int ReadEdlFile(MmioHandle h, const char* projectName, EdlImportResult* result = nullptr);

// A marker named "Bar" (any case) gets mle_Flags 0x10000 and loses 0x20000; "Quar"
// the other way round; other names and unnamed markers are left alone.
void SetMarkerKindByName(MarkerListEntry* marker);
constexpr uint32_t MLE_BAR = 0x10000, MLE_QUARTER = 0x20000;

// What the import needs of the document layer, the object editing and the mixer;
// each hook may be left empty, the comment says what happens then.
struct EdlImportHooks {
    // The new project's display fields, its active display and views (before the
    // objects are read). Empty: nothing.
    void (*prepareProject)(ProjektInfo* pi) = nullptr;
    // Sets up the stretch processing of an object and stretches it by `ratio`
    // (source samples per project sample). Empty: ple_Stretch = ratio, the
    // object ends at `end` and its source span is given in project frames
    // (record frames / ratio).
    void (*setObjectStretch)(ProjektInfo* pi, PlayListEntry* ple, float ratio, int32_t end) = nullptr;
    // Loads the fade curve `name` (".crv" in the fade-curve folder) into the object's
    // curve with the parameter id (2 fade-in, 3 fade-out) and builds the fade from it.
    // Empty: the curve is not loaded.
    void (*loadFadeCurve)(PlayListEntry* ple, const char* name, int32_t paramId) = nullptr;
    // Recomputes the object's derived positions. Empty: nothing.
    void (*updateObjectGeometry)(PlayListEntry* ple) = nullptr;
    // Adds a marker to the project's marker list. Empty: a marker entry is made and
    // linked into marker list 0 by position.
    MarkerListEntry* (*newCursorEntry)(ProjektInfo* pi, int32_t start, int32_t end, const char* name) = nullptr;
    // Renumbers the CD markers, updates the tempo map, resizes the project to
    // `length`, applies mute and solo, refreshes the mixer, marks the active display
    // and resets and draws the views. Empty: pi_Length = length.
    void (*finishProject)(ProjektInfo* pi, int32_t length) = nullptr;
};
EdlImportHooks& GetEdlImportHooks();

// Writes a virtual project as an edit list of this program's flavour (version 1.00):
// sample rate, the source table of the wave projects its objects play, each track's
// objects (spans, gain, mute, switch, fades) and the markers, with CD marks. Written
// to a temporary file beside `path` and renamed over it; 1 on success, else 0 with
// the reason in *problem.
int WriteEdlFile(ProjektInfo* vip, const std::string& path, std::string* problem);
