// The reader factory: which AudioReader2 reads a file (by its extension, with a probe
// of WAV-family files), and the small questions asked of any reader.
#pragma once

#include <cstdint>
#include <string>

#include "engine/files/AudioReader2.h"

// Export kinds: 0 WAV, 1 MP3, 2 MPEG audio, 3 Windows Media, 4 Real Audio, 5 AIFF,
// 6 none, 7 Ogg Vorbis. The factory reports 0 ACM, 1 MP3, 2 MPEG, 5 AIFF, 7 Ogg.
AudioReader2* CreateAudioReader(const char* path, int32_t* kind, int32_t infoOnly);
AudioReader2* CreateWaveInfoReader(const char* path, int32_t infoOnly);

int32_t ReadFromReader(AudioReader2* reader, void* buffer, int32_t firstFrame, int32_t bytes);
bool IsPcmReader(AudioReader2* reader);
bool IsReaderReadOnly(AudioReader2* reader);
int32_t GetReaderBitsPerSample(AudioReader2* reader, bool* isFloat);

// 1 for the kinds whose files can be read back (0, 1, 2, 5, 7).
int32_t ReaderKindReadable(int32_t kind);

// The file-kind name of StreamInfo::fileKind as the information panel shows it.
const char* FileKindName(uint32_t fileKind);
