// The playback side of the audio engine in one include: output units and
// their device buffers, the playback thread with the buffer-done road, play
// control, play position following and the varispeed controller.
#pragma once

#include "audio/OutputUnits.h"
#include "audio/PlayControl.h"
#include "audio/PlayFollow.h"
#include "audio/PlayServices.h"
#include "audio/PlaybackSpeed.h"
#include "audio/PlaybackThread.h"
