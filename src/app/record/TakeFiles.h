// The files of the takes a virtual project uses, made whole on disk when the project
// is saved: their wave projects' headers and complete peak files.
#pragma once

struct ProjektInfo;

// Writes the header of every hard-disk wave project `vip` uses whose header is behind
// it (a take kept since, with no edit of the user's waiting for its own save), with
// its cached pages, and seals its peak file when the peaks are complete; a wave
// project still being recorded into is left alone. Returns 0 when a header could not
// be written.
int WriteTakeFilesOf(ProjektInfo* vip);
