// "Collect project files" (template 720): the wave files a virtual project uses
// from outside its folder, copied or moved into the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// The name a collected file takes in the target folder: its own name, or while a
// file of that name exists "<name>_00", "<name>_01" ... (a name ending in "_" and
// one or two digits loses the digits first). Empty when a thousand names are taken:
// an existing file is never overwritten.
std::string CollectTargetName(const std::string& targetFolder, const std::string& sourcePath,
                              const std::function<bool(const std::string&)>& exists);

class CCopyOutsideWaves : public plat::win::DialogWindow {
public:
    explicit CCopyOutsideWaves(ProjektInfo* vip, plat::win::HWND parent = nullptr);
    void FillList();
    void UpdateSummary();
    bool Moving() const;

    ProjektInfo* vip;
    std::string target;
    int checked = 0;
    bool busy = false, enoughSpace = true;
    std::vector<ProjektInfo*> projects;
    std::vector<int64_t> sizeKb;
    std::vector<std::string> skipped;  // files left out because every name was taken

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void OnOK() override;
};

// Runs the dialog for a virtual project that is not a one-track view.
void RunCollectProjectFilesDialog(ProjektInfo* vip);
// The free bytes of the target folder's file system (tests put their own answer in).
extern std::function<int64_t(const std::string&)> g_collectFreeBytes;

constexpr int kCcTarget = 1001, kCcCopy = 1002, kCcMove = 1003, kCcList = 1004, kCcHeadings = 1005,
              kCcSummary = 1008;
