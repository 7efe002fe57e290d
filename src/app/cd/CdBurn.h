// Writing audio CDs from the program: the burn report, the disc writing procedure of a
// TOC file (recorder, capacity, recording options, copies, the session check and the
// disc written, the read-back compare) and the CD menu's recorder and disc commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cd/TocText.h"
#include "platform/win/windows/Window.h"
#include "engine/Records.h"

// The CD-writing report: opened at the first prepared copy, every burn message is
// written to it; closed at the end of the run.
void BeginBurnLog(const std::string& title);
void EndBurnLog(bool force);
void WriteBurnMessage(int kind, const std::string& text);
std::string BurnLogPath();
// A message of the CD-writing code as the burn report takes it: CR LF line ends, the
// possible reasons of a failure, and the pre-emphasis hint for a refused command.
std::string BurnReportText(const std::string& message);

// The document of one table of contents.
class CCDaudioDoc {
public:
    CCDaudioDoc() = default;
    ~CCDaudioDoc() { DeleteContents(); }
    CCDaudioDoc(const CCDaudioDoc&) = delete;
    CCDaudioDoc& operator=(const CCDaudioDoc&) = delete;

    // Loads a TOC text into a new model of this document: true when it parses and,
    // unless burning on the fly, holds at least two objects; otherwise the document is
    // marked modified and *messages holds what the parser said.
    bool Serialize(const std::string& text, std::vector<TocMessage>* messages);
    // Storing: the TOC model writes itself, header lines first, into *text; false
    // without a model.
    bool Serialize(std::string* text) const;
    // The TOC text becomes the project's CD markers (with on-the-fly writing off
    // during the import); the project window is refreshed.
    bool ImportToc(const std::string& text, ProjektInfo* project);
    void DeleteContents();
    // The document's commands: 1150 the disc information, 1200 the recorder self
    // test; 1002, 57600, 57603 and 57604 are enabled only while a TOC is loaded.
    bool OnCommand(int id);
    bool CommandEnabled(int id) const;

    CdDataList* toc = nullptr;
    bool modified = false;
};
// Writing from files: the position moves on by the bytes written (4 a frame) and the
// project's play cursor shows it.
void AdvanceCdRenderPosition(const uint8_t* data, uint32_t bytes);
// Reference audio for the read-back compare: zeroed, then from the render (no file)
// or from the file, at most *referenceLeft bytes of it when given (a reference wave
// project's sample data), which is counted down.
void ReadCompareReference(uint8_t* buffer, uint32_t bytes, std::FILE* file, uint64_t* referenceLeft);
// The given recorder entry, else the one the user selects (null when none).
const uint8_t* ChooseRecorder(const uint8_t* entry, plat::win::HWND window);
// The chosen recorder's self test, under the progress bar.
bool TestRecorder();

// Burns the TOC file (stored or plain) of the project; true when the run ended.
bool WriteTocFile(ProjektInfo* project, const std::string& tocPath, ProjektInfo* reference);
// The text of the last TOC file a burn read (the file itself is deleted after Make CD).
const std::string& LastBurnTocText();
// The path of the last TOC file a burn was given.
const std::string& LastBurnTocPath();
// Renders the project's CD range (CD start to CD end) into a 16-bit 44.1 kHz stereo
// WAV at *path (resampled from another project rate); the path may change to the
// name the mixdown chose. False when there is no range or nothing was written.
bool RenderCdRangeToWave(ProjektInfo* project, std::string* path);
// Burning on the fly: the TOC's audio is rendered from the project while it is written.
void SetCdOnTheFly(bool on);
bool CdOnTheFly();

// The commands of the CD/DVD menu and the "Table of Content" open built here.
void ShowRecorderInfo();
// The disc information of the recorder's medium beside the loaded TOC's length (none: 0).
void ShowDiscInfo(const CdDataList* toc = nullptr);
void ShowCdDiscOptions(ProjektInfo* project);
bool OpenTocAsProject();
// A new virtual project for a table of contents or a CD project file: 100 frames of
// 44100 Hz 16-bit stereo, one track, tempo 120, named `name` in `folder`; null when it
// cannot be made.
ProjektInfo* CreateTocProject(const std::string& name, const std::string& folder);
// The seven texts of the disc information dialog (heading, type, tracks, sessions,
// free space, state, free space left) of a recorder configuration in `drive` (its
// device path or image file).
std::vector<std::string> DiscInfoTextsFor(const std::string& drive, const uint8_t* configuration,
                                          const uint8_t* trackTable, uint32_t tocFrames);
// Installs the burn procedure and the commands (from start-up).
void InstallCdBurning();
// The project's CD-TEXT as 18-byte packs for the lead-in, into *record. When the texts
// are too long for the encoder the user is asked: Cancel gives false, Continue keeps
// the packs made so far and gives true.
bool BuildCdTextInput(ProjektInfo* pi, std::vector<uint8_t>* record);
