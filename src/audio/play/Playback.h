// The playback side of the audio engine in one include: output units and
// their device buffers, the playback thread with the buffer-done road, play
// control, play position following and the varispeed controller.
#pragma once

#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayFollow.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/play/PlaybackThread.h"
