// MIDI Machine Control: the MMC ports, the messages the program sends as master or
// remote control (locate, play, stop, rewind, variable play), the handler of the
// commands an external controller sends in slave mode, and the deferred play.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/midi/MidiInput.h"
#include "engine/Records.h"
#include "engine/timeline/SmpteTimeCode.h"

extern uint8_t MmcPlaySent;
extern uint8_t MmcStopFromRecord;
extern uint8_t MmcSlowLocate;
extern SmpteTime LastMmcTimeCode;
extern uint32_t DeferredPlayTime;

int OpenMmcPorts();
void CloseMmcPorts();
int32_t GetMmcOutputDevice();
int32_t GetMmcInputDevice();

int SendMmcLocate(ProjektInfo* pi, int32_t position, int quiet);
int SendMmcPlay(ProjektInfo* pi);
int SendMmcStop(ProjektInfo* pi);
int SendMmcRewind(ProjektInfo* pi);
int SendMmcVariablePlay(ProjektInfo* pi, float speed);
int SendMmcStopOnPlaybackEnd(ProjektInfo* pi);

// Message 20828: handles the received block and frees it.
int OnMmcMessage(MidiSysExCopy* block);
// The slave-mode interpretation of one received message (count bytes from F0).
void HandleMmcMessage(const uint8_t* bytes, uint32_t count);
void CheckMmcDeferredPlay(uint32_t now);
double DecodeMmcSpeed(const uint8_t* b);
// The three speed bytes of Variable Play for a speed.
void EncodeMmcSpeed(double speed, uint8_t out[3]);
// The MTC rate bits of the hours byte for a frame-rate type.
uint8_t MmcRateBits(int32_t type);

// Sends one SysEx block whole to an output device (the MMC output path).
int SendMmcBlock(const std::vector<uint8_t>& bytes, int32_t device);

void ResetMachineControl();
