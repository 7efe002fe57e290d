// "Batch Processing" (dialog 679): the job list and, in its tab control, the four
// pages that edit the current job (source files, effects, destination format,
// destination files); "Execute Jobs" runs the jobs with the confirmation of the files
// at risk (682) and the progress window with its Abort button (683).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/dialogs/DialogClass.h"

class CBatchDialog;

// A page of the batch dialog: a child dialog that reloads every control from the
// current job in Refresh. Escape inside a page closes the batch dialog.
class CBatchPage : public plat::win::DialogWindow {
public:
    CBatchPage(int templateId, CBatchDialog* owner);
    virtual void Refresh(int skipMask = 0) = 0;

protected:
    void OnOK() override {}
    void OnCancel() override;
    CBatchDialog* owner_;
};

class CBatchDialog : public plat::win::DialogWindow {
public:
    explicit CBatchDialog(plat::win::HWND parent = nullptr);
    ~CBatchDialog() override;
    bool busy = false;  // a page runs a file dialog, or the jobs run
    int CurrentTab() const { return tab_; }
    CBatchPage* Page() const { return page_.get(); }
    void ShowPage(int tab);
    void FillJobList();

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    void ExecuteJobs();
    std::unique_ptr<CBatchPage> page_;
    int tab_ = 0;
};

// File > Batch Processing...: runs the dialog.
void RunBatchProcessing();
// Whether "Delete jobs from list after processing" is on (the process keeps it).
bool& BatchDeleteJobsAfterRun();
// Told about each file a run starts, with the progress window (tests click Abort in it).
std::function<void(plat::win::HWND progress, int index)>& BatchProgressObserver();
