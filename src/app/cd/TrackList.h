// The CD track list (1672): the tracks of the disc in a drive with their times, ISRCs
// and CD-TEXT, the read marks, the preview through the playback engine, and the copy
// of the selected tracks into files, wave projects or the current virtual project.
#pragma once

#include <cstdint>

#include "app/cd/CdDrives.h"
#include "platform/win/windows/Window.h"

// The result of the "CD Drive Options..." button.
constexpr intptr_t kTrackListDriveOptions = 39134;
// The playback engine's source kind of the preview.
constexpr int32_t kCdPreviewKind = 103;

// Runs the track list on the drive; the dialog's result.
intptr_t RunTrackList(plat::win::HWND owner, TDriveInfo* drive, CMapDrive* map);
// The preview's fill routine (registered for source kind 103 at start-up).
struct AudioOutUnit;
int CDTrackPreviewBlock(AudioOutUnit* unit);

// The preview volume: slider position (0..110) to dB and back.
double CdVolumeDb(int position);
int CdVolumePosition(double gain);
// "mm:ss:ff" of a sector count.
std::string CdMsfText(int32_t sectors);
// The selection summary's byte count of a number of sectors.
int64_t CdSelectionBytes(int64_t sectors);
