// Opening an audio file by its identified type, for the command line, edit lists
// and the objects of loaded projects.
#pragma once

struct ProjektInfo;

// Opens an audio file as a wave project by its identified type: the formats the
// storage reads in place (WAV and its relatives), AIFF and AIFC through the
// import (which writes a WAV beside it), and the header file of a wave project
// (".HDP", ".RAP") as that project. None when the file is missing or of no
// audio type.
ProjektInfo* OpenAudioFileByType(const char* path);
