// Start-up of what the rest of the program asks of recording, machine control and
// the effect hosts' windows.
#pragma once

// The record state for the time displays, the remote transport, the render and the
// renames; machine control of the transport and the space bar; the live objects of
// a run under edits; direct monitoring of a track; the record error count; the
// track record switches of machine control; the effect hosts' windows.
void InstallRecordingHooks();
