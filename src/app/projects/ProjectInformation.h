// The project information dialog `CVirtualProjectInformation`: its options page
// (template 2174), information page (1569) and status page (2177), and
// `ShowProjectInformation`, which runs one page and writes it back into the project.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"

struct ProjektInfo;

constexpr int kPiOptionsTemplate = 2174, kPiInfoTemplate = 1569, kPiStatusTemplate = 2177;

// Controls of the pages (each page has some of them).
enum ProjectInfoControl : int {
    kPiRate = 1100, kPiDamping0 = 1101,  // 1101..1104: 0, -6, -12, -18 dB
    kPiLockRecorded = 1105, kPiGroupAfterRecord = 1106, kPiDestructive = 1107, kPiAutoCrossfade = 1108,
    kPiCdArrangement = 1109, kPiNumerator = 1110, kPiDenominator = 1111, kPiResolution = 1112, kPiTempo = 1113,
    kPiAutoSave = 1114, kPiSaveInterval = 1115, kPiSaveMode0 = 1116,  // 1116..1118
    kPiSnapOn = 1119, kPiSnapObjects = 1120, kPiSnapRange = 1121, kPiSnapBars = 1122, kPiSnapFrames = 1123,
    kPiBeats = 1124, kPiPartitions = 1125, kPiSnapOffset = 1126, kPiOffsetForGrid = 1127, kPiShowGrid = 1128,
    kPiTimeFormat = 1129, kPiBpmFromRange = 1130, kPiRangeForSnap = 1131, kPiPositionForOffset = 1132,
    kPiBeat2On = 1133, kPiSaveIntervalLabel = 1134, kPiSaveMinutesLabel = 1135,
    kPiInfoText0 = 1140,  // 1140..1148 in the page's order: name, comment, subject, artist, engineer,
                          // technician, software, copyright, keywords
    kPiComment = 1150, kPiShowOnStart = 1151, kPiReadOnly = 1152, kPiCut = 1153, kPiCopy = 1154, kPiPaste = 1155,
    kPiBroadcastWave = 1156, kPiSetGlobal = 1157, kPiGetGlobal = 1158,
    kPiStatusName = 1160, kPiStatusPath = 1161, kPiStatusRanges = 1162, kPiStatusMarkers = 1163,
    kPiStatusObjects = 1164, kPiStatusCreation = 1165, kPiStatusLastEdit = 1166, kPiWaveList = 1167,
    kPiFileSpace = 1168, kPiOpenFile = 1169, kPiExchangeFile = 1170, kPiSelectObjects = 1171,
    kPiOutsideLabel = 1172, kPiWarnLoading = 1173, kPiWarnSaving = 1174, kPiCopyFiles = 1175,
    kPiTakeGroup = 1176, kPiTakes = 1177, kPiTakeTime = 1178, kPiWriteReport = 1179,
    kPiPageOptions = 1190, kPiPageMixer = 1191, kPiPageMedia = 1192, kPiPageInfo = 1193, kPiPageStatus = 1194,
};

// The size of the comment buffer: a longer comment file is read up to it.
constexpr int kCommentBufferBytes = 33000;
constexpr int kCommentMaxChars = 32000;

// Reads a comment file (the text up to its first zero byte, at most what the buffer
// holds; a file that cannot be opened is empty). *cut is set when the file holds more
// than was read.
std::string ReadProjectComment(const std::string& path, bool* cut);
// Rewrites the comment file as the text and one zero byte (a temporary renamed over
// it); false when it cannot be written.
bool WriteProjectComment(const std::string& path, const std::string& text);

// "Complete File Space:" of a total in kilobytes: "%.1f GB" above 10485759, else "%.1f MB".
std::string FileSpaceText(int64_t kilobytes);

// Runs the page of `command` (33019 information, 33928 status, anything else the
// options) for the project; a nonzero page lock keeps the dialog on that page.
void ShowProjectInformation(ProjektInfo* pi, int32_t command, int32_t pageLock = 0);
