// Playback from the MIDI editor: starting and stopping through the program's
// transport, silencing the track's output, naming it, and the edit control's small
// play manager that keeps the play position in quarter notes.
#pragma once

#include <cstdint>
#include <string>

struct MidiEditorSession;
struct ProjektInfo;
struct PlayListEntry;

// What the program provides (installed at start-up): playing one object alone, the
// name of an instrument slot and its all-notes request.
using MidiEditorSoloPlayer = void (*)(ProjektInfo* project, PlayListEntry* object);
using MidiInstrumentNamer = std::string (*)(ProjektInfo* project, int32_t slot);
using MidiInstrumentSilencer = void (*)(ProjektInfo* project, int32_t slot);
void SetMidiEditorPlaybackServices(MidiEditorSoloPlayer solo, MidiInstrumentNamer namer,
                                   MidiInstrumentSilencer silencer);

void MidiEditorStartPlayback(MidiEditorSession* context, double startMs, double endMs, bool solo);
void MidiEditorStopPlayback(MidiEditorSession* context, bool flag);
void MidiEditorReleaseNotes(MidiEditorSession* context, bool resetDevice);
std::string MidiEditorOutputName(MidiEditorSession* context);

class CPlayMan {
public:
    CPlayMan();
    virtual ~CPlayMan() = default;
    void SetContext(MidiEditorSession* context) { context_ = context; }
    void PlayFrom(double start, double end, int32_t solo);
    void PlayAll(double start, double end) { PlayFrom(start, end, 0); }
    void PlaySolo(double start, double end) { PlayFrom(start, end, 1); }
    void Stop(bool flag);
    void FollowPosition(double ms);
    void PlaybackStarted(double ms);
    void PlaybackStopped(double ms);
    bool Playing() const { return playing_ != 0; }
    int32_t Solo() const { return solo_; }
    double Position() const { return position_; }

private:
    MidiEditorSession* context_ = nullptr;
    int32_t playing_ = 0;
    int32_t solo_ = 0;
    double position_ = 0.0;
};
