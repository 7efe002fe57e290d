// The document of a project window: binds the window to one project of the
// engine's lists, asks the closing questions, releases the project when the window
// goes, and saves the project by its kind.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/DocView.h"

class CQor4Doc : public plat::win::Document {
public:
    ~CQor4Doc() override;
    bool OnNewDocument() override;
    bool CanCloseFrame(plat::win::HWND frame) override;
    ProjektInfo* Project() const { return project_; }
    void* GetDefaultMenu() const { return menu_; }

    // The two process-wide slots through which a new window learns its project: an
    // already made project, or a request that OnNewDocument builds. The caller runs
    // the template's File New and then takes the result from the project slot.
    static void SetPendingProject(ProjektInfo* pi);
    static void SetPendingRequest(ProjektRequest* req);
    static ProjektInfo* TakePendingProject();
    // What the next window is made for (null when nothing is pending).
    static ProjektInfo* PendingProject();
    static ProjektRequest* PendingRequest();

private:
    ProjektInfo* project_ = nullptr;
    void* menu_ = nullptr;
};

// The project names that never ask to be saved ("Preview", "Undo", "Clip",
// "VirtClip"), compared without case.
bool IsInternalProjectName(const char* name);

// Saving by kind; 1 on success.
int SaveProject(ProjektInfo* pi, int option1, int option2, int option3, int addToRecent);
// newName null asks for the name. 0 on cancel or failure.
int SaveProjectAs(ProjektInfo* pi, int writerOption, int addToRecent, const char* newName);
int SaveWaveProjectIfModified(ProjektInfo* pi);

bool ChooseFile(bool save, const std::string& title, const std::string& filter, const std::string& folder,
                const std::string& name, std::string* path);
