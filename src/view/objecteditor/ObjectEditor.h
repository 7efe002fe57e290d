// The object editor: the one modeless window in which the user sets everything
// of one object of a virtual project. It follows the selection from object to
// object, writes every change into the object at once, keeps a backup of the
// object as it was when the editor opened (for Cancel, the change mark and the
// undo copy) and redraws the arrangement 200 ms after the last change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Records.h"
#include "ui/widgets/CDIB.h"
#include "view/objecteditor/FadeCurveDesc.h"
#include "ui/time/SmpteEdit.h"
#include "ui/custom/CBeautyDialog.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/SmallControls.h"

// The seven layouts (template ids).
constexpr int kOeEffects = 2151, kOeFades = 2152, kOeTimePitch = 2153, kOeMini = 2164, kOeMaxi = 2165,
              kOeMidi = 2114, kOeMidiBig = 2865;
// The menu whose first popup the editor adds to its system menu (POPUP_OBJECT_EDITOR).
constexpr int kPopupObjectEditorMenu = 7962;
// The fade menu of the "Menu" buttons 199 and 197 (POPUP_OBJECT_EDITOR_FADES).
constexpr int kPopupObjectEditorFadesMenu = 7967;
// The private message of the main frame that reopens the editor (choice, object).
constexpr plat::win::UINT kMsgReopenObjectEditor = 1141;
// The project change counter the editor sets on an unchanged project that it changed.
constexpr int32_t kObjectEditorChangeMark = 2234567;
// Reopen reasons.
enum : int { kReopenNormal = 0, kReopenPrevious = 1, kReopenNext = 2, kReopenEffects = 3, kReopenFades = 4,
             kReopenTimePitch = 5, kReopenMini = 6, kReopenMaxi = 7, kReopenMidiBig = 9 };

// What the application and later subsystems provide to the editor. Each may be left
// empty; the comment says what happens then.
struct ObjectEditorHooks {
    // --- application ---
    // The main frame window (the editor's parent). Empty: no parent.
    HWND (*mainFrame)() = nullptr;
    // The configured variant (the settings' object editor id). Empty: a variable of its own.
    int32_t* (*configuredVariant)() = nullptr;
    // Window placement under a name in the settings. Empty: not kept.
    void (*saveWindowPlacement)(HWND window, const char* name) = nullptr;
    void (*restoreWindowPlacement)(HWND window, const char* name) = nullptr;
    // Activates the project's window and gives its view the focus. Empty: nothing.
    void (*activateProjectView)(ProjektInfo* pi) = nullptr;
    // Asks for a ".crv" file to load ("Lade Kurve"); false when cancelled. Empty: cancelled.
    bool (*chooseFadeCurveFile)(std::string* path) = nullptr;
    // The system's default sound for a corrected entry. Empty: silent.
    void (*messageBeep)() = nullptr;
    // --- mixer (13) and effect framework ---
    // Send slot of an object (0, 1 AUX sends, 2 surround send): target track (-1 none),
    // linear level 0..2 and off flag; false when the slot does not exist. Empty: no sends.
    bool (*getObjectSend)(PlayListEntry* o, int slot, int32_t* target, float* level, bool* off) = nullptr;
    // Sets the level of a send slot (creating the object's send list when needed);
    // false when the slot cannot take it. Empty: sends cannot be changed.
    bool (*setObjectSendLevel)(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex, int slot, float level) = nullptr;
    // Frees the object's sends ("Reset AUX Sends"). Empty: nothing.
    void (*resetObjectSends)(PlayListEntry* o) = nullptr;
    // The AUX routing dialog of the object ("Edit..."). Empty: nothing.
    void (*runAuxRouting)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    // The effect routing dialog of the object and its track ("FX / Routing ..."). Empty: nothing.
    void (*runEffectRouting)(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex) = nullptr;
    // The plug-in latency of the object in samples (0 none). Empty: 0.
    int32_t (*objectPluginLatency)(PlayListEntry* o) = nullptr;
};
ObjectEditorHooks& GetObjectEditorHooks();

class CFadeObject : public CBeautyDialog {
public:
    explicit CFadeObject(int templateId, HWND parent);
    ~CFadeObject() override;

    int TemplateId() const { return templateId_; }
    ProjektInfo* project = nullptr;
    PlayListEntry* object = nullptr;
    int32_t trackIndex = 0;
    float fadeInOffsetPercent = 0, fadeOutOffsetPercent = 0;
    int volumeFaderPos = 90;
    bool initialising = false;
    int32_t shownLatency = -1;
    bool sendsChanged = false, otherChanged = false, editedMark = false;
    bool fieldUpdate = false;
    uintptr_t redrawTimer = 0;
    int modeIndex = 1;
    uint8_t playStateSeen = 0;
    bool smallMidi = false;
    bool ledOn = false;

    void MarkObjectChanged();
    void RestartRedrawTimer();
    void UpdateCaption();
    void ShowObject();
    void UpdateNavigationButtons();
    // The main timer's tick: LED, stretch fields after a playback change, latency caption.
    void Tick();

    // Value fields (shown from the object).
    void ShowPosition();
    void ShowLength();
    void ShowEnd();
    void ShowFadeLengths();
    void ShowGain();
    void ShowVolume();
    void ShowAuxSends();
    void ShowPanSettings();
    void ShowEqualizerAndDynamics();
    void ShowFlags();
    void ShowNameAndFile();
    void ShowTimePitch();
    void ShowMidiChannels();

    // Handlers of the value fields (the dialog routes control notifications here).
    void OnGainEdit();
    void OnGainFader(int position);
    void OnVolumeFader(int position);
    void OnVolumeEdit();
    void OnSendEdit(int slot);
    void OnSendFader(int slot, int position);
    void OnEqKnob(int band, int position);
    void OnEqEdit(int band);
    void OnPanKnob(int which, int position);
    void OnPanEdit(int which);
    void OnDynamicsKnob(int which, int position);
    void OnFlagButton(int id);
    void OnNameEdit();
    void OnNudgeSpin(int id, int direction);

    // Fade controls.
    void ShowFadeShapes();
    void OnFadeShapeButton(int side, int shape, bool cosine);
    void OnFadeShapeEdit(int side);
    void OnFadeShapeFader(int side, int position);
    void OnFadeOffsetEdit(int side);
    void OnFadeOffsetButton(float percent);
    void OnSetGlobalCrossfade();
    void OnGetGlobalCrossfade();
    void OnLoadFadeCurve(int side);
    // Asks for a ".crv" file and reads it into the object's shape curve of that id
    // (2 fade-in, 3 fade-out): the file's lin/log amount, 100 when cancelled or for
    // another id. *typeOut (optional) gets -1 when nothing was read, else the file's type.
    int32_t LoadFadeCurve(int32_t id, int32_t* typeOut);
    // The fade menu for the fade-in (0) or fade-out (1), and its commands.
    void ShowFadeMenu(int side);
    bool OnFadeMenuCommand(int id);
    int fadePopupSide = 0;
    void DrawFadeGraphics();
    void PaintFadeGraphics(plat::gfx::HDC dc, const RECT& r);

    // Time and pitch fields.
    void ApplyStretch(float ratio, bool refresh);
    void ApplyPitch(double semitones);
    void OnStretchFactor();
    void OnPitchSemitones();
    void OnPitchFactor();
    void OnAlgorithmChoice();
    void OnTimePitchReset();
    void OnStretchLength();
    void OnTempoPitchOption(int id);
    // "Edit ...": the tempo-pitch effect's editor; the stretch factor is applied again
    // unless the editor was confirmed with the factor unchanged.
    void OnEditTempoPitch();
    // The beep of a corrected entry; beeps counts them.
    void Beep();
    int beeps = 0;

    // --- effect slots, output routing and the pan stage (ObjectEditorSlots.cpp, ObjectEditorPan.cpp) ---
    // Set by every plug-in slot action; the caption shows the change mark until OK or Cancel.
    bool pluginChanged = false;
    // The slot, effect, output and pan controls; true when the command was one of them.
    bool OnSlotCommand(int id, int code, HWND control);
    // Messages 1149 (refresh the slots) and 1249 (a knob's editor); true when handled.
    bool OnSlotMessage(UINT msg, WPARAM w, LPARAM l);
    void RefreshPluginSlots();
    void RefreshEffectButtons();
    void ShowOutputPopup();
    void OnInsertMenuChoice(int command);
    // The pan texts of the value edits, the mode buttons and the knobs from the object.
    void ShowPanTexts();
    void ShowPanState();
    void OnPanModeButton(int id);
    void OnPanEntry(bool width);
    std::string shownPanText, shownWidthText;
    // --- end of the slots and pan block ---
    // ---- field and command handlers (ObjectEditorHandlers.cpp) ----
    // The dialog passes every command and message here first; true when handled.
    bool RouteFieldCommand(int id, int code, HWND control);
    bool RouteFieldMessage(UINT msg, WPARAM w, LPARAM l, intptr_t* result);
    // Position, length, end and wave start (on leaving the field).
    void OnStartField();
    void OnLengthField();
    void OnEndField();
    void OnWaveStartField();
    // Fade-in (0) and fade-out (1) length, on every change.
    void OnFadeLengthField(int side);
    // Loop start (0), length (1) and end (2), on leaving the field.
    void OnLoopField(int which);
    void OnLoopCheck();
    void OnNudgeField();
    void OnSourceFileField();
    void OnVolumeReset();
    void OnNormalize();
    void OnColourButton(bool background);
    void OnPlayStop();
    void OnPlaySolo();
    void OnFreeze();
    void OnRatioEdit();
    // A knob's new position (message 1247); false when the knob is not one of these.
    bool OnKnobPosition(int id, int position);
    void OnTimeFormat(int32_t format);
    // The equalizer and dynamics displays by flags: 0x200 recompute, 0x400 switch
    // the slot by use, 2 knobs, 1 edits.
    void ShowEqualizer(unsigned flags);
    void ShowDynamics(unsigned flags);
    // The pitch and stretch knobs follow the object.
    void ShowPitchStretchKnobs();
    // The MIDI channel fields.
    bool MidiLinked() const;
    void OnMidiTrackChoice(bool single);
    void OnMidiTrackNumber();
    void OnMidiChannelCheck(int channel);
    void OnMidiOutputList(int channel);
    void OnMidiTranspose(int channel);
    void OnMidiProgram(int channel);
    void OnMidiBank(int channel, bool high);
    void OnMidiOption(int id);
    // On OK: the track filter as the dialog shows it ("all" unless "Single MIDI
    // Track:" is ticked with a number above 0 in its field).
    void TakeMidiTrackFilter();
    bool timeFormatBusy = false;

    KV_Fader volumeFader, gainFader, sendFaders[3], fadeShapeFaders[2];
    CVekKnob eqKnobs[4], ratioKnob, thresholdKnob, panKnob, widthKnob, pitchKnob, stretchKnob;
    CSmpteEdit timeEdits[11];
    CDIB knobFace;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnDestroy() override;
    void PostNcDestroy() override;

    // Variants, navigation, OK, Cancel, "to all" and the keyboard.
    bool PreTranslateMessage(plat::win::MSG* msg) override;
    bool OnSystemCommand(int id);
    void OnToAll();
    void ApplyEffectUpdates(bool apply);

private:
    void BindControls();
    void PressVariantButton();
    void ReopenAs(int reason, int variant);
    void Navigate(bool next);
    bool Exists(int id) const;
    void SetText(int id, const char* text);
    std::string GetText(int id, size_t maxChars = 64) const;
    int templateId_;
};

// The current fade-in (0) and fade-out (1) descriptions the editor shares.
FadeCurveDesc& FadeDescription(int side);

// Opens the editor on the object (none: the first selected object of the track, then
// of any track); an open editor is closed instead.
void OpenObjectEditor(ProjektInfo* project, int32_t trackIndex, PlayListEntry* object);
// Closes the editor (of that project, or any with none); keepNoUndo 0 makes the undo
// copy "Use Object Editor" when the object differs from its backup.
void CloseObjectEditor(ProjektInfo* project, int keepNoUndo);
CFadeObject* GetOpenObjectEditor();
PlayListEntry* GetObjectEditorObject();
// The editor follows the selection: none empties it, another object reopens it there.
void SetObjectEditorObject(ProjektInfo* project, PlayListEntry* object, int keepNoUndo);
void RefreshObjectEditorSends();
void RefreshObjectEditorPlugins();
void RefreshObjectEditorEffects(PlayListEntry* object);
// The object's equalizer was changed elsewhere (the parametric EQ dialog): the
// editor showing the object shows its bands.
void NotifyObjectEditorEq(PlayListEntry* object);
void RefreshObjectEditorNavigation();
// The main frame's handler of message 1141: choice 0 none, 1 reopen, 2 reopen and focus the view.
void ReopenObjectEditor(ProjektInfo* project, int choice, PlayListEntry* object);
// The main timer's call.
void TickObjectEditor();
// Closes the editor and frees its backup and the settings clipboard (program end).
void ReleaseObjectEditorState();

// The reopen reason and the backup of the open editor (for the navigation and tests).
int& ObjectEditorReopenReason();
PlayListEntry* ObjectEditorBackup();
int32_t ObjectEditorVariantFor(PlayListEntry* object);
// The configured variant (the settings' "ObjectEditorID"; 0 opens 2151).
int32_t& ObjectEditorVariant();
// The name the variant's window placement is kept under.
const char* GetObjectEditorWindowName(int variant);

// Copies the object completely into the backup entry (the backup never owns the
// object's instrument).
void TakeObjectSnapshot(ProjektInfo* project, PlayListEntry* object, PlayListEntry* backup);
// Cancel: under ListAccess everything the editor changes goes back to the backup's,
// except the position: the object stays where it is now.
void RestoreObjectFromBackup(PlayListEntry* object, const PlayListEntry* backup);
// True when the object's settings differ from the backup's or an effect of its chain
// has changes not yet applied (withEffects: also the effects-off switch).
bool ObjectSettingsDiffer(ProjektInfo* project, PlayListEntry* object, PlayListEntry* backup, bool withEffects);
// Copies what differs between the object and its backup to every other selected object.
void ApplyObjectChangesToSelected(ProjektInfo* project, PlayListEntry* object, PlayListEntry* backup,
                                   bool withEffects);

// Marks the items of the algorithm list that may be chosen (Beat Marker Stretching not
// with pitch automation) and moves a selection off a forbidden item from startIndex on.
// True when the selection changed.
bool MarkAllowedStretchModes(HWND combo, bool pitchAutomation, int startIndex);

// Value conversions of the editor's fields.
double LinearToDb(int32_t value);           // 65535 = 0 dB; -100 at 0 or less
int GainFaderPosition(double dB);           // 0..200
int VolumeFaderPosition(double dB);         // 0..110
double VolumeFaderDb(int position);

// ---- variants, navigation, OK and Cancel ----
// The "Bar Definitions ..." button of the MIDI variants.
constexpr int kOeBarDefinitions = 4370;
// The system-menu commands of the editor.
constexpr int kOeSysNextObject = 33954, kOeSysPreviousObject = 33955, kOeSysMiniMode = 33994,
              kOeSysNormalMode = 33995, kOeSysMaxiMode = 33996, kOeSysEffects = 33997, kOeSysFades = 33998,
              kOeSysTimePitch = 33999;
// What the end of an editing needs from the rest of the program and from later subsystems.
struct ObjectEditorEndHooks {
    // The main frame's keyboard shortcuts for a key pressed in the editor; true when one
    // took it. Empty: never.
    bool (*offerKeyToMainFrame)(plat::win::MSG* msg) = nullptr;
    // The elastic audio editor takes the object's current state when it shows that
    // object (after Cancel restored it). Empty: nothing.
    void (*notifyElasticEditorObject)(PlayListEntry* object) = nullptr;
    // "Bar Definitions ...": the tempo and meter dialog on the project's tempo, meter and
    // bar settings; true when it ended with OK (its values are then the project's).
    // Empty: the button does nothing.
    bool (*runBarDefinitions)(ProjektInfo* project) = nullptr;
};
ObjectEditorEndHooks& GetObjectEditorEndHooks();
// Whether repeats of a held Escape are being swallowed after the editor was cancelled.
bool ObjectEditorSwallowsEscape();
