// Start-up wiring of the record run's file opening: a track's record file that no
// open project holds is opened by its content.
#pragma once

void InstallRecordFileHooks();
