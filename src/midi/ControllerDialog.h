// The controller assignment dialog (template 291): the sixteen controller-curve
// slots of a track bound to MIDI controllers or learned SysEx messages, with the
// program-wide controller options on its second page. It works on copies of the
// bindings; only OK writes them back.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "midi/ControllerCurves.h"
#include "platform/win/dialogs/DialogClass.h"

// What the dialog needs of the program (each may be empty).
struct ControllerDialogHooks {
    int32_t (*vstResolution)() = nullptr;        // option 11
    void (*setVstResolution)(int32_t) = nullptr;
    void (*sendPartner)(int32_t code, int32_t value) = nullptr;
    bool (*playing)() = nullptr;
    void (*updateRouting)(ProjektInfo*) = nullptr;  // the tracks' MIDI routing
    bool (*askDeletePoints)() = nullptr;             // "Delete all existing automation points ...?"
    bool (*chooseColour)(plat::win::HWND owner, COLORREF* colour) = nullptr;
    // The track's plug-in in a target (effect slot n from 1, or -1 for the instrument the
    // track plays): its name and parameter count; false when the target holds none.
    bool (*pluginInfo)(ProjektInfo*, SampleInfo*, int32_t target, char* name, int nameSize, int32_t* params) = nullptr;
    // The number of the track's effect slots (occupied or not).
    int32_t (*pluginSlotCount)(ProjektInfo*, SampleInfo*) = nullptr;
    // The name of one parameter of that plug-in.
    void (*pluginParamName)(ProjektInfo*, SampleInfo*, int32_t target, int32_t index, char* text, int size) = nullptr;
};
ControllerDialogHooks& GetControllerDialogHooks();

class CController : public plat::win::DialogWindow {
public:
    CController(ProjektInfo* pi, SampleInfo* track, plat::win::HWND parent = nullptr);

    struct Row {
        int32_t pluginTarget = 0, parameter = 0, controller = -1, channel = 0;
        char name[30] = {};
        SysExPattern pattern;
        COLORREF colour = 0xFFFFFFFFu;
        int visible = 0, active = 0;
    };
    Row rows[16];
    int32_t learningRow = 0;  // 0, or the slot 2..17 being learned
    int32_t currentRow = 0;
    int32_t mapping = 0;      // 0..4
    int receiveAutomation = 0, sendControllers = 0, showReceived = 0;
    int32_t timeout = 1000, timeForReturn = 1000, resolution = 100, refresh = 500, vstResolution = 64;
    int page = 0;
    int32_t selectedTarget = 0;  // the "VST Plugin:" choice: 0 none, effect slot n, -1 the instrument

    // Loads the rows and options from the track and the settings; writes them back.
    void Load();
    void Store();
    // One learning step (the dialog's one-second timer): true when a row was learned.
    bool LearnTick();
    void StartLearn();
    void StopLearn();
    void ShowPage(int p);
    void FillNameLists();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnCancel() override;
    void OnOK() override;

private:
    void ShowRow(int r);
    void BindRowToController(int r, int32_t controller);
    // Adds the parameters of the plug-in in target to a row's name list; false when
    // the target holds no plug-in.
    bool AddPluginParameters(plat::win::HWND list, int r, int32_t target, int* selected);
    ProjektInfo* pi_;
    SampleInfo* track_;
};

// Opens the dialog for a track (command 33749); 1 when OK wrote the bindings back.
int EditTrackControllers(ProjektInfo* pi, SampleInfo* track);
