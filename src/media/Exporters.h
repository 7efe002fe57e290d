// The exporter factory by export kind and the two functions every exporting caller
// shares: the PCM source format of a project and the hand-over of one rendered block.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "engine/files/VideoExport.h"

// Kinds: 0 WAV, 1 MP3, 2 MPEG audio layer II, 3 Windows Media, 5 AIFF, 7 Ogg Vorbis;
// 4, 6 and any other value have no exporter (none). The caller owns the result.
VideoExport2* CreateExporter(uint32_t kind);
// The 18-byte PCM wave format of exporting the project (nothing without either pointer).
void FillExportFormat(ProjektInfo* project, ReaderWaveFormat* format, int mono);
// Hands `count` values of a track's block, starting at value `index`, to the
// exporter as frames; true when accepted (and without exporter).
bool WriteExporterBlock(VideoExport2* exporter, SampleInfo* track, const void* data, int64_t index, int32_t count);
