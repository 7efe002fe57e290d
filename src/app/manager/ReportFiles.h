// Text reports of a project: the common creation of the report file beside the
// project (OpenReportFile), the project's file list (WriteProjectReport) and its
// object list (WriteObjectList). Reports are 8-bit text with CR LF line ends and
// open in the desktop's program for text when written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Creates the report file for the project (none: a temporary name) with the
// extension ".txt" (".rtf" for rich text); asks before overwriting an existing
// file unless Flags5 bit 4 is set, and takes the numbered names 01..99 for a
// read-only file or when the user wants a new name. Null when no file was made;
// `name` receives the file's name.
MmioHandle OpenReportFile(ProjektInfo* pi, std::string* name, int richText);
// Writes the text and closes the file, then opens it in the associated program:
// false when no file was given or the program could not be started.
bool FinishReportFile(MmioHandle h, const std::string& name, const std::string& text);

void WriteProjectReport(ProjektInfo* pi);
// 1 when the report was written and handed to the opener; 0 when no file was made
// or the opener could not be started (the file is written all the same).
int WriteObjectList(ProjektInfo* pi);

// The date and time texts of the reports (the user's short date; time of day).
std::string FormatReportDate(int64_t unixSeconds);
std::string FormatLocalDateTime(int64_t unixSeconds);
