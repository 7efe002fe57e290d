// The CD commands of a project: adding and removing CD markers, automatic track
// indices on object edges, the TOC checks, writing a TOC from the markers, Make CD,
// Print TOC, the TOC display and the import of a TOC into a project's markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cd/TocText.h"
#include "engine/Records.h"

class AudioReader2;

// A CD marker of kind 0 track, 1 index, 2 pause, 3 end at pos (snapped to the frame
// grid; while playback runs and usePos is clear, at the play position). Null when
// refused (the spacing message shows unless quiet).
MarkerListEntry* NewCdMarker(ProjektInfo* pi, int32_t kind, const char* name, int32_t pos, int quiet = 0,
                             int moveCursor = 1, int usePos = 0, int refresh = 1, int keepFirstTrack = 0);
// The tags of an audio file that becomes a CD track, into the track's CD-TEXT record
// (made on first use) and the project: TITLE names the object and the track, ALBUM
// becomes the project's CD title, ARTIST the performer, DATE the closed/year field,
// DESCRIPTION the message, a numeric GENRE the ID3 genre. 0 when the reader has no
// comments.
int ApplyVorbisComments(ProjektInfo* pi, PlayListEntry* o, AudioReader2* reader, MarkerListEntry* track);
// The same from the file's ID3v1 tag (the 128 bytes starting "TAG", looked for from
// 128 bytes before the end backwards over 100 positions): title, artist, album (the
// project's CD title; the project is marked as holding CD-TEXT), year, comment and
// genre (also the disc's ID3 genre); only non-empty fields are taken. 0 when the file
// cannot be opened or holds no tag.
int ReadId3v1Tag(ProjektInfo* pi, PlayListEntry* o, const char* path, MarkerListEntry* track);

// The option "UseTOCPrinter" (section "Setup"): a TOC goes to the TOC printing program.
bool IsTocPrinterEnabled();
// "Remove Index": the project's selected marker (any kind) goes; the CD markers are
// numbered again and a tempo marker's removal keeps the objects' musical positions.
// 1 when a marker was removed.
int RemoveSelectedMarker(ProjektInfo* pi);
// "Remove all Indices": every CD marker of list 0 goes.
void RemoveAllCdMarkers(ProjektInfo* pi);
// "Set Track Indices on Object Edges".
void SetTrackIndicesOnObjectEdges(ProjektInfo* pi);

// The checks before a TOC is written; 1 passed, 0 after the message.
int CheckCdTrackDistances(ProjektInfo* pi);
int ValidateCdToc(ProjektInfo* pi);
// Writes the TOC of the project's markers to path (empty: the project's folder and
// name), stored form (".TCX") or plain (".TOC"); 1 on success, the path in *written.
int WriteTocFromMarkers(ProjektInfo* pi, bool onTheFly, const std::string& path, int pauseMode, bool stored,
                        std::string* written = nullptr);
// The TOC format flag: set the stored TOC (.TCX), clear the plain TOC (.TOC).
bool TocFormatStored();
void SetTocFormatStored(bool stored);

int MakeCd(ProjektInfo* pi);
void PrintToc(ProjektInfo* pi);
void ShowTocDisplay(ProjektInfo* pi);
// "Save Wave & Toc file": the CD range as a wave file with a TOC naming it beside it.
void SaveWaveAndToc(ProjektInfo* pi);
// Reads a TOC text into the project's CD markers (and title, catalog, first track
// number); false after the messages.
bool ImportTocIntoProject(ProjektInfo* pi, const std::string& text);

// Opens a CD project file (.TCD): its wave file as a wave project with the file's CD
// markers (the first at 0), title, catalog number and CD-TEXT. None after the message.
ProjektInfo* OpenCdProject(const std::string& path);
// "DDP import file (*.tcd)...": the file chosen in the open dialog, opened.
void ImportDdpFileCommand();
// The CD project file of the project's markers for a wave file (disc times from
// samples, pauses on the next frame, the data limited to the programme).
std::vector<uint8_t> CdProjectFileOfMarkers(ProjektInfo* pi, const std::string& wavePath, uint32_t dataOffset,
                                            uint32_t dataBytes);

// Make CD's dialog opens with the mode and the external flag of its last OK; this
// goes back to "On The Fly" without the external program (tests).
void ForgetMakeCdChoices();
// Whether the DDP export tool is in the program folder (looked up once per folder).
bool IsDdpToolInstalled();
// The DDP export of a wave project: its CD project file (.TCD) written to the path and
// the DDP export tool started with it; 0 when the tool is missing (after the message),
// the wave file is not a CD wave file or the file cannot be written.
int ExportDdp(ProjektInfo* pi, const std::string& tcdPath);

// Whether the CD layer command is one this build runs (the others wait for disc
// writing and reading and are greyed).
bool IsCdCommandBuilt(uint32_t command);
// The CD layer command of the document (the CD/DVD menu entries built here).
void CdCommand(ProjektInfo* pi, uint32_t command);
// Installs the CD commands and the CD hooks of the lower layers (from StartProgram).
void InstallCdCommands();
