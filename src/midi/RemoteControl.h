// Remote control: the 32-bit remote-control words of control surfaces and partner
// programs decoded into action, value and index; the controller model (11..15) that
// fixes value range, pickup and feedback; feedback words for mixer controls and
// transport buttons; and the actions the words name, carried out on the mixer
// window's control tree, the transport, the markers and the views.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Records.h"

struct SctrlControl;

struct RemoteModel {
    int32_t model = 11;
    int32_t range = 127;
    int32_t valueIndex = 0;
    bool pickup = true;
    int32_t feedbackMode = 0;
    bool extended = false;  // track-addressed panel feedback (410..420)
    int32_t touchIndex = 14;
    int32_t buttonIndex[2] = {11, 12};
};
RemoteModel& GetRemoteModel();

struct RemoteEntry {
    int32_t value = 0;
    int32_t last = -1;
    double time = 0;
};
// The remote state table: one entry per action number.
RemoteEntry* GetRemoteStateTable();

// What the actions need of the program (each may be empty).
struct RemoteHooks {
    std::function<SctrlControl*()> mixerTree;   // the mixer window's control tree
    // A control of the mixer by kind, channel and sub-index (before the tree when set).
    std::function<SctrlControl*(int32_t kind, int32_t channel, int32_t sub)> findControl;
    std::function<int32_t()> firstChannel;      // the mixer's first visible channel
    // Whether a control belongs to the transport window, whose sliders give no feedback.
    std::function<bool(const SctrlControl* control)> transportWindowControl;
    std::function<void(int32_t)> setFirstChannel;
    std::function<bool()> panelBound;           // the panel library takes the feedback
    std::function<int32_t(uint32_t type, uint32_t value, uint32_t data)> sendPanel;
    std::function<void(int32_t word)> sendPartner;  // posted as code 213 to the partners
    std::function<bool()> playing;
    std::function<void()> playStop;             // toggles play and stop
    std::function<void()> stop;
    std::function<void()> record;
    std::function<bool()> transportRefused;
    std::function<void(uint32_t command)> postCommand;  // a main-window command
    std::function<void(int32_t marker)> storeMarker;
    std::function<bool(int32_t marker)> gotoMarker;     // false when it does not exist
    std::function<void(int32_t marker)> deleteMarker;
    std::function<void(int32_t marker)> rangeToMarker;
    std::function<void(int32_t channel)> setCurrentTrack;
    std::function<int32_t()> currentTrack;
    std::function<void(int32_t channel)> toggleRecordReady;
    std::function<void(double speed)> setSpeed;
    std::function<double()> getSpeed;            // the playback speed now
    std::function<int32_t()> scrubbingMode;      // "ScrubbingMode" (1..3)
    std::function<double()> scrubbingSpeed;      // "ScrubbingSpeed"
    std::function<void(const char* text)> statusText;
    std::function<void(int32_t kind)> zoom;      // 0 out H, 1 in H, 2 in V, 3 out V
    std::function<void(int32_t direction)> scroll;   // -1 left, 1 right: half a window
    std::function<void(int32_t direction)> cursorStep;
    std::function<void(int32_t delta)> moveCurrentTrack;
    // The next (1) or previous (-1) marker, the range edge with extend (the Shift key).
    std::function<void(int32_t direction, bool extend)> markerStep;
    std::function<void(uint32_t key)> keyToActiveWindow;  // a key-down to the active window
    std::function<bool()> projectOpen;  // a current project exists (unset: yes)
    // OK (true) or Cancel of an open record window; false when none is open.
    std::function<bool(bool ok)> recordWindowButton;
    // With machine control for the transport: sends its play command and answers true.
    std::function<bool()> machineControlPlay;
    std::function<uint32_t()> now;
    std::function<void(uint32_t ms)> sleep;
    std::function<uint32_t()> doubleClickTime;
};
RemoteHooks& GetRemoteHooks();

// Decoded word (for tests and the panel path).
struct RemoteWord {
    int32_t action, value, index, sub, range;
};
RemoteWord DecodeRemoteWord(uint32_t word);

void DecodeRemoteMessage(uint32_t word);
void DecodeMixerRemoteMessage(uint32_t word);
// One action of the mixer's controller model (15) with its value; the mixer window
// is the one the model drives (none: the program's mixer).
void DispatchMixerRemoteAction(void* mixerWindow, int32_t action, int32_t value);
void SetControllerModel(int32_t code);
bool IsRemoteFeedbackWanted();
// The surface strip of a track (its index from the mixer's first visible channel) for
// the LCD meters: only with the extended panel feedback while "Activate Lcd Meter"
// (action 292) is held, else -1.
int32_t GetRemoteMeterIndex(ProjektInfo* project, int32_t track);
// The horizontal scroll position of the current project as the partners' position
// `kind` (17): the first track's visible start in steps of (length - visible width)
// / value range; nothing for model 15, with `suppress`, or when it did not change.
void SendScrollFeedback(int32_t kind, bool suppress);
// Sends a remote-control word to the panel (when bound) or the partners.
void SendRemoteParameter(int32_t action, int32_t value, int32_t index, int32_t sub);
void SendPanelValue(int32_t action, int32_t value, int32_t index, int32_t sub, float display);
void SendControlFeedback(SctrlControl* c, double value);
void SendButtonFeedback(SctrlControl* c, int32_t state);
void SendTrackSelectFeedback(ProjektInfo* pi, int32_t trackIndex);
void SendTimeDisplay(int32_t format, const char* text);
void SendMixerTimeDisplay(int32_t format, const char* text);
// The main counter's text: its two-digit groups as the time display of the surface.
void SendCounterText(const char* text);
void SendRemoteButton(int32_t action, int32_t state);

void DispatchRemoteAction(int32_t action, int32_t value, int32_t sub);
// Soft takeover of a fader or absolute knob: true when the value was set.
bool RemoteSetFader(SctrlControl* c, double value, int32_t action, int32_t channel, SampleInfo* track);
// The marks a remote write left on a control (0x10 | 0x40 while automation touch wrote it).
uint32_t RemoteWriteMarks(SctrlControl* c);
void RemoteRepeatTick();
void SetRemotePitch(int32_t value);
// Jog ticks in scrub mode (source 3 the remote, 4 keyboard scrubbing).
void RemoteScrub(int32_t direction, int32_t value, int32_t source);
void RemotePitchStop(bool press);
// The shift, option and control keys of the surface.
bool RemoteShiftHeld();
// Resets the remote's program-wide state (program start and tests).
void ResetRemoteControl();
