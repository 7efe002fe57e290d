// The dialogs of the object and range commands: strip silence, several copies,
// lock definition, move to, the range and marker names, markers on silence, the
// remove-silence confirmation and the take manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/commands/StripSilence.h"
#include "edit/commands/TakeList.h"
#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/controls/ListViewImages.h"
#include "ui/time/SmpteEdit.h"

// The settings file that keeps the [StripSilence] keys (empty: nothing is kept).
void SetObjectCmdSettingsFile(const std::string& file);
const std::string& ObjectCmdSettingsFile();

// Values kept for the whole run of the program.
struct ObjectCmdState {
    int32_t oc_Copies = 10;            // last count of "Multiple Object Copy"
    float oc_ArrangeMs = 0.0f;         // arrange distance
    double oc_SilenceDb = -30.0;       // markers on silence: threshold
    int32_t oc_SilenceMs = 500;        // markers on silence: minimum silence
    int oc_SplitObjects = 0;           // "Split VIP Objects"
};
ObjectCmdState& GetObjectCmdState();
// Writes these values into the settings file (nothing without one); setting the file
// reads them back from it.
void SaveObjectCmdState();

// What the application provides to these dialogs.
struct ObjectCmdHooks {
    // Opens a window for a project just made (the take statistic). Empty: the project
    // stays without a window.
    void (*openProjectWindow)(ProjektInfo* pi) = nullptr;
};
ObjectCmdHooks& GetObjectCmdHooks();

class CStripSilence : public plat::win::DialogWindow {
public:
    explicit CStripSilence(ProjektInfo* project, plat::win::HWND parent = nullptr);
    ~CStripSilence() override;
    StripSilenceParams m_Params;
    ProjektInfo* m_Project;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CSmpteEdit time_;
};

class CMultiObject : public plat::win::DialogWindow {
public:
    CMultiObject(ProjektInfo* project, int32_t count, int32_t delta, plat::win::HWND parent = nullptr);
    int32_t m_Count;
    int32_t m_Delta;
    int32_t m_Duration;
    int m_Group = 1;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override;

private:
    void Show();
    void Parse(int id);
    ProjektInfo* project_;
    bool filling_ = false;
    int changed_ = 0;
    std::string shown_[9];  // the texts last written into the fields
};

class CLockOptions : public plat::win::DialogWindow {
public:
    CLockOptions(uint32_t flags, uint32_t flags4, plat::win::HWND parent = nullptr);
    uint32_t m_Flags, m_Flags4;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CMoveObject : public plat::win::DialogWindow {
public:
    CMoveObject(ProjektInfo* project, int32_t position, plat::win::HWND parent = nullptr);
    int32_t m_Position;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    void OnOK() override;

private:
    void Show();
    void Parse(int id);
    ProjektInfo* project_;
    bool filling_ = false;
    int changed_ = 0;
    std::string shown_[4];
};

class CRangeName : public plat::win::DialogWindow {
public:
    explicit CRangeName(plat::win::HWND parent = nullptr);
    std::string m_Name;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CCursorName : public plat::win::DialogWindow {
public:
    // With a caption string id whose text is the start name (box hidden).
    explicit CCursorName(int32_t captionId, plat::win::HWND parent = nullptr);
    // With a start name and the box state (-1 hidden, 0, 1).
    CCursorName(const std::string& name, int useRecord, plat::win::HWND parent = nullptr);
    std::string m_Name;
    int32_t m_Caption = 0;
    std::string m_CaptionText;  // used when not empty
    int m_UseRecord = -1;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CCursorsOnSilence : public plat::win::DialogWindow {
public:
    CCursorsOnSilence(ProjektInfo* project, int mode, plat::win::HWND parent = nullptr);
    std::string m_Prefix;
    int32_t m_StartNumber = 0;
    int32_t m_AddMs = 0;
    double m_ThresholdDb = -30.0;
    int32_t m_MinMs = 500;
    int m_Tested = 0;
    ProjektInfo* m_Project;
    int m_Mode;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;

private:
    void ReadFields();
    void ShowValues();
    void DeleteMarkers(bool ask, bool matching);
    bool filling_ = false;
};

class CRemoveSilence : public plat::win::DialogWindow {
public:
    explicit CRemoveSilence(plat::win::HWND parent = nullptr);
    int32_t m_First = 0, m_Second = 0;

protected:
    bool OnInitDialog() override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
};

class CObjectReplace : public plat::win::DialogWindow {
public:
    CObjectReplace(ProjektInfo* project, SampleInfo* track, PlayListEntry* object, plat::win::HWND parent = nullptr);
    // The rows shown, the selected row (-1 none) and the filter/sort flags.
    std::vector<TakeRow> m_Rows;
    int m_Selected = -1;
    uint32_t m_Flags = 0;
    int m_Changed = 0;
    int m_Multitrack = 0;
    int m_AllGrouped = 0;
    std::vector<TakeSnapshot> m_Saved;  // every object replaced, as it was

    void RefreshTakeList();
    void RefreshTakeIcons();
    int ReplaceTake();
    // "&Play / Stop": stops playback, or plays the range over the object.
    void PlayOrStop();
    void SelectRow(int row);
    void SortBy(int column);
    int IconOf(const TakeRow& row) const;
    // A new project "Statistic.VIP" with the listed takes at their original times,
    // one track per take (verbose) or as few tracks as the overlaps need (brief).
    ProjektInfo* BuildTakeStatistic(int brief);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Remember(PlayListEntry* o);
    void ReplaceGroupedTake(PlayListEntry* o);
    ProjektInfo* project_;
    SampleInfo* track_;
    PlayListEntry* object_;
    int32_t offset_ = 0;
    plat::win::ListImageList images_;
};
