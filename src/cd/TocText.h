// The table of contents of a CD as text: CD frame addresses ("MM:SS:FF" or a plain
// count), the line rules and keywords, the parser with its line-numbered messages,
// the writer from a project's CD markers and the import of a TOC into CD markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// The two lines that open a TOC text.
extern const char* const kTocHeaderLine;
extern const char* const kTocVendorLine;
// The FILE name of a TOC written for burning on the fly.
extern const char* const kTocOnTheFlyName;

// CD frames as exactly eight characters "MM:SS:FF"; from 100 minutes on the minutes
// field is "+" and the last digit of the minutes.
std::string FormatCdFrames(uint32_t frames);

// A message of the TOC code: string id, caption id and the formatted text.
struct TocMessage {
    int id = 0;
    int caption = 0;
    std::string text;
};

// One line being read: its text (after the line rules), its number, the place.
struct TocLine {
    std::string text;
    int32_t number = 0;
    size_t at = 0;
    bool End();  // only blanks or a ";" comment remain
};
// Splits a text into lines by the reading rules (control runs become one blank,
// leading blanks go, empty and ";" lines are dropped, at most 511 characters).
std::vector<TocLine> SplitTocLines(const std::string& text);
// The next significant line of `text` from *at by those rules (a line of more than
// size - 1 characters is cut there and the rest of it dropped); *counter counts the
// lines passed and names the line returned. False when no line is left.
bool ReadTocLine(const std::string& text, size_t* at, TocLine* line, size_t size, int32_t* counter);

// Case-insensitive prefix match at the current place (after blanks); blanks after
// a matched keyword are skipped.
bool MatchTocKeyword(TocLine& line, const char* keyword);
// An address: CD frames, or with inSampleFrames sample frames ("MM:SS:FF" x 588).
// 0 on success, else the message id (8106 format, 8108 too big, 8112 none there).
int ParseTocAddress(TocLine& line, bool inSampleFrames, uint32_t* value);
int ParseTocNumber(TocLine& line, uint32_t* value);
// A quoted string ("" stands for one quote); 0, 8128 for an unclosed or too long
// one, -1 when no string starts here.
int ParseTocString(TocLine& line, std::string* out);

// The TOC model: disc fields and the index, pause, sub-index and file entries.
struct TocIndex {
    uint32_t address = 0;  // CD frames of the index (track start)
    uint32_t pause = 0;    // CD frames of its pause (before the address)
    bool copyProt = false, copyGen = false, preEmphasis = false;
    bool pauseHoldsAudio = false;  // audio file entries start inside its pause
    std::string isrc, title;
};
struct TocSubIndex {
    uint32_t address = 0;
    std::string title;
};
struct TocFile {
    std::string path;
    bool hasAt = false;   // its place is known (given by AT, or after the entry before it)
    uint32_t at = 0;      // sample frames on the disc
    uint32_t offset = 0;  // bytes: where the audio data starts in the file
    uint32_t end = 0;     // bytes: where the usable data ends (offset + data length)
    uint32_t from = 0, to = 0;  // sample frames within the data
    bool headerKnown = false;   // the file's WAVE or AIFF header gave offset and length
    bool msbFirst = false;
};
struct CdDataList {
    uint16_t firstTrack = 1;
    uint32_t lastSector = 0;
    int sessionMode = 0;
    bool headerSeen = false;
    std::string title, catalog;
    std::vector<TocIndex> indices;      // in address order
    std::vector<TocSubIndex> subIndices;
    std::vector<uint32_t> pauses;       // pause addresses as given (CD frames)
    std::vector<TocFile> files;  // in disc order; an index, pause or sub-index inside a file splits it
};

// Parses a TOC text. False after a message (the messages are appended, the last
// one 8132 on failure). The files that FILE lines name are opened and probed (only
// read), except when the TOC is burnt on the fly and for the render's own name.
bool ParseTocText(const std::string& text, bool headerRequired, CdDataList* model, std::vector<TocMessage>* messages,
                  bool onTheFly = false);

// The TOC model as text (CR LF lines), with or without the two header lines.
std::string WriteTocModel(const CdDataList& model, bool withHeader);

// What the marker writer needs besides the project.
struct TocFromMarkers {
    bool stored = true;        // the stored form's header and LENGTH line, else the plain form
    bool onTheFly = false;     // a FILE line of the rendered programme
    std::string audioFile;     // else: a FILE line naming this file of the rendered programme
    int pauseMode = 0;         // 2 with tocPrinter off: INDEX AT gives track lengths
    bool tocPrinter = false;
    int32_t startPause = 88200;   // samples ahead of the programme
    int32_t cdStartOffset = 0;    // the project sample that starts the programme
    std::vector<std::pair<std::string, std::string>> infoTexts;  // plain form: ARTIST ... lines
};
// The TOC text of a project's CD markers (the markers before the CD end).
std::string TocTextFromMarkers(const ProjektInfo* pi, const TocFromMarkers& o);
// Disc frames of a project position: (pos + startPause - cdStartOffset) at the rate.
uint32_t DiscFramesOf(const ProjektInfo* pi, int64_t pos, const TocFromMarkers& o);
