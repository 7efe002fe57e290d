// Input monitoring of a virtual project: while it is on, the input units of the
// record-ready tracks run without recording so that the track meters follow the
// inputs. Starting, stopping and refreshing the monitoring units, the channel
// assignment, the predicates of the render engine, and the restarts after playback
// and after a failed start.
#pragma once

#include <cstdint>

#include "engine/Records.h"

int StartInputMonitoring(ProjektInfo* project, int32_t sampleRate);
int StopInputMonitoring(ProjektInfo* project);
int RefreshInputMonitoring(ProjektInfo* project);
void AssignMonitoringChannels(ProjektInfo* project);
int IsRecordInputAudible();
int IsMonitoringPhase();
// Whether a track's input is heard through the low-latency driver's monitor (without
// a track: whether track monitoring is on at all).
int IsTrackInputMonitored(const SampleInfo* track);
// The track is heard through the low-latency input path (the driver's monitor), so the
// render engine leaves it out.
int IsLowLatencyMonitored(const SampleInfo* track);
// The monitor mix is off: multi-device playback is open or the monitor switch is off.
int IsMonitorMixOff();
int GetRecordWhilePlayOffset();
// The project monitoring is started for by the timer and after playback.
ProjektInfo* MonitoringProject();
// Installs the main timer's monitoring retry, the restart after playback and the
// monitoring stop of closing projects (called by InstallRecordRunHooks).
void InstallInputMonitoringHooks();
bool HandleMonitoringRestartMessage(uint32_t msg);
