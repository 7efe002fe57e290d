// The FTP download window (see FtpDownload.h).
#include "app/internet/FtpDownload.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "engine/base/Messages.h"
#include "platform/os/net/FtpClient.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

constexpr int kAddress = 1000, kTree = 1001, kConnect = 1002, kDisconnect = 1003, kUser = 1007, kPassword = 1008,
              kDownload = 679, kStop = 682;
constexpr uintptr_t kTimer = 1;
constexpr uint32_t kBusyDownload = 1, kBusyConnect = 2;

// One row of the server tree: a folder (expanded or not) or a file at a depth.
struct FtpRow {
    std::string name;
    int depth = 0;
    bool folder = false;
    bool expanded = false;
    bool audio = false;
};

bool IsAudioOrProjectName(const std::string& n) {
    for (const char* k : {".wav", ".WAV", ".mp3", ".MP3", ".vip", ".VIP"})
        if (n.find(k) != std::string::npos) return true;
    return false;
}

class CFtpDownloadWindow : public pw::DialogWindow {
public:
    CFtpDownloadWindow() : DialogWindow(102, nullptr) {}
    ~CFtpDownloadWindow() override { JoinWorker(); }
    bool Busy() const { return (busy_.load() & 7u) != 0 || pending_ != 0; }

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        FillTree(false, "");
        UpdateButtons(true);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == kTree && code == pw::LBN_DBLCLK) {
            if (StartDownload() == -1) Toggle(Selected());
            return true;
        }
        if (code != pw::BN_CLICKED) return DialogWindow::OnCommand(id, code, control);
        switch (id) {
            case kConnect: Connect(); return true;
            case kDisconnect:
                if (Busy()) return true;
                session_.Disconnect();
                FillTree(false, "");
                UpdateButtons(true);
                return true;
            case kDownload: StartDownload(); return true;
            default: return DialogWindow::OnCommand(id, code, control);
        }
    }
    void OnOK() override {}
    void OnCancel() override { pw::DestroyWindow(Handle()); }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_TIMER && w == kTimer) {
            *handled = true;
            OnTimer();
            return 0;
        }
        if (msg == pw::WM_SIZE) {
            // The tree keeps its left and top and fills the window with the same margin.
            pw::RECT r{}, client{};
            pw::GetWindowRect(Item(kTree), &r);
            pw::POINT tl{r.left, r.top};
            pw::ScreenToClient(Handle(), &tl);
            pw::GetClientRect(Handle(), &client);
            pw::MoveWindow(Item(kTree), tl.x, tl.y, std::max(0, client.right - 2 * tl.x),
                           std::max(0, client.bottom - tl.y - tl.x), true);
        }
        if (msg == pw::WM_CLOSE) {
            *handled = true;
            pw::DestroyWindow(Handle());
            return 0;
        }
        return DialogWindow::OnMessage(msg, w, l, handled);
    }
    void OnDestroy() override {
        pw::KillTimer(Handle(), kTimer);
        session_.Stop();
        JoinWorker();
    }
    void PostNcDestroy() override;

private:
    void JoinWorker() {
        if (worker_.joinable()) worker_.join();
    }
    int Selected() const { return static_cast<int>(pw::SendDlgItemMessage(Handle(), kTree, pw::LB_GETCURSEL, 0, 0)); }

    void SetTitle(int value) {
        char t[64];
        if (value < 0) std::snprintf(t, sizeof t, "FTP-Download");
        else std::snprintf(t, sizeof t, "FTP-Download (%2d%%)", value);
        pw::SetWindowText(Handle(), t);
    }

    void UpdateButtons(bool enable) {
        const bool connected = session_.Connected();
        pw::ShowWindow(Item(kConnect), connected ? pw::SW_HIDE : pw::SW_SHOW);
        pw::EnableWindow(Item(kConnect), !connected && enable);
        pw::ShowWindow(Item(kDisconnect), connected ? pw::SW_SHOW : pw::SW_HIDE);
        pw::EnableWindow(Item(kDisconnect), connected && enable);
        pw::EnableWindow(Item(kDownload), connected && enable);
        pw::ShowWindow(Item(kStop), pw::SW_HIDE);
        pw::EnableWindow(Item(kStop), false);
    }

    void Redraw(int select) {
        const pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, kTree, pw::LB_RESETCONTENT, 0, 0);
        for (const FtpRow& r : rows_) {
            std::string text(static_cast<size_t>(r.depth) * 4, ' ');
            text += r.folder ? (r.expanded ? "[-] " : "[+] ") : (r.audio ? " \xBB  " : "    ");
            text += r.name;
            pw::SendDlgItemMessage(h, kTree, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        }
        if (select >= 0) pw::SendDlgItemMessage(h, kTree, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(select), 0);
    }

    std::string RowPath(int i) const {
        if (i < 0 || i >= static_cast<int>(rows_.size())) return "/";
        std::string path;
        int depth = rows_[static_cast<size_t>(i)].depth;
        if (depth == 0) return "/";
        path = rows_[static_cast<size_t>(i)].name;
        for (int k = i - 1; k >= 0 && depth > 1; --k)
            if (rows_[static_cast<size_t>(k)].depth == depth - 1) {
                path = rows_[static_cast<size_t>(k)].name + "/" + path;
                --depth;
            }
        return "/" + path;
    }

    // Lists a folder row's content below it (the row opens); false when listing failed.
    bool Expand(int i) {
        if (Busy() || i < 0 || i >= static_cast<int>(rows_.size()) || !rows_[static_cast<size_t>(i)].folder) return false;
        Collapse(i);
        std::vector<plat::os::FtpEntry> entries;
        std::string error;
        SetTitle(-1);
        if (!session_.List(RowPath(i), &entries, &error)) return false;
        std::vector<FtpRow> children;
        for (const auto& e : entries) {
            if (e.name.empty() || e.name[0] == '.') continue;
            children.push_back({e.name, rows_[static_cast<size_t>(i)].depth + 1, e.folder, false, !e.folder && IsAudioOrProjectName(e.name)});
        }
        rows_[static_cast<size_t>(i)].expanded = true;
        rows_.insert(rows_.begin() + i + 1, children.begin(), children.end());
        return true;
    }
    void Collapse(int i) {
        const int depth = rows_[static_cast<size_t>(i)].depth;
        size_t end = static_cast<size_t>(i) + 1;
        while (end < rows_.size() && rows_[end].depth > depth) ++end;
        rows_.erase(rows_.begin() + i + 1, rows_.begin() + static_cast<std::ptrdiff_t>(end));
        rows_[static_cast<size_t>(i)].expanded = false;
    }
    void Toggle(int i) {
        if (i < 0 || i >= static_cast<int>(rows_.size()) || !rows_[static_cast<size_t>(i)].folder || Busy()) return;
        if (rows_[static_cast<size_t>(i)].expanded) Collapse(i);
        else Expand(i);
        Redraw(i);
    }

    // The root, opened, and the start path followed: folders open, a file is selected.
    void FillTree(bool connected, const std::string& startPath) {
        rows_.clear();
        if (!connected) {
            pw::SendDlgItemMessage(Handle(), kTree, pw::LB_RESETCONTENT, 0, 0);
            const std::string none = LoadResString(104, "(not connected)");
            pw::SendDlgItemMessage(Handle(), kTree, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(none.c_str()));
            return;
        }
        rows_.push_back({"/", 0, true, false, false});
        Expand(0);
        int current = 0, select = -1;
        size_t at = 0;
        while (at < startPath.size() && select < 0) {
            size_t end = startPath.find('/', at);
            if (end == std::string::npos) end = startPath.size();
            const std::string part = startPath.substr(at, end - at);
            at = end + 1;
            if (part.empty()) continue;
            int found = -1;
            const int depth = rows_[static_cast<size_t>(current)].depth;
            for (size_t k = static_cast<size_t>(current) + 1; k < rows_.size() && rows_[k].depth > depth; ++k)
                if (rows_[k].depth == depth + 1 && rows_[k].name == part) found = static_cast<int>(k);
            if (found < 0) break;
            if (rows_[static_cast<size_t>(found)].folder) {
                Expand(found);
                current = found;
            } else {
                select = found;
            }
        }
        Redraw(select);
    }

    void Connect() {
        if (Busy()) return;
        session_.Disconnect();
        const pw::HWND h = Handle();
        const std::string address = pw::GetDlgItemString(h, kAddress);
        // The last five addresses, newest first.
        const auto found = pw::SendDlgItemMessage(h, kAddress, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                  reinterpret_cast<pw::LPARAM>(address.c_str()));
        if (found >= 0) pw::SendDlgItemMessage(h, kAddress, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(found), 0);
        pw::SendDlgItemMessage(h, kAddress, pw::CB_INSERTSTRING, 0, reinterpret_cast<pw::LPARAM>(address.c_str()));
        while (pw::SendDlgItemMessage(h, kAddress, pw::CB_GETCOUNT, 0, 0) > 5)
            pw::SendDlgItemMessage(h, kAddress, pw::CB_DELETESTRING, 5, 0);
        pw::SetDlgItemText(h, kAddress, address.c_str());
        plat::os::FtpAddress a;
        if (!plat::os::ParseFtpUrl(address, &a) || a.scheme != "ftp") {
            ShowMessageRes(105, pw::MB_OK);
            FillTree(false, "");
            UpdateButtons(true);
            return;
        }
        address_ = a;
        const std::string user = pw::GetDlgItemString(h, kUser).substr(0, 99);
        const std::string password = pw::GetDlgItemString(h, kPassword).substr(0, 99);
        busy_ |= kBusyConnect;
        pending_ |= kBusyConnect;
        pw::SetTimer(h, kTimer, 500, nullptr);
        UpdateButtons(false);
        JoinWorker();
        worker_ = std::thread([this, a, user, password] {
            std::string error;
            if (!session_.Connect(a.server, a.port, user, password, &error)) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = error;
            }
            busy_ &= ~kBusyConnect;
        });
    }

    // 1 started, -1 a folder (opens or closes instead), 0 nothing.
    int StartDownload() {
        const int i = Selected();
        if (i < 0 || i >= static_cast<int>(rows_.size())) return 0;
        if (rows_[static_cast<size_t>(i)].folder) return -1;
        if (Busy() || !session_.Connected()) return 0;
        const std::string name = rows_[static_cast<size_t>(i)].name;
        std::string folder = GetSettings().FTPDirectory;
        if (folder.empty()) folder = plat::os::ProgramFolderWin() + "Audio\\FTP\\";
        if (folder.back() != '\\') folder += '\\';
        if (!plat::os::IsSafeDownloadName(name)) {
            ShowMessage("\"" + name + "\" cannot be downloaded: the name would leave the download folder " + folder + ".",
                        pw::MB_OK);
            return 0;
        }
        plat::os::CreateFolderWin(folder);
        local_ = folder + name;
        const std::string remote = RowPath(i);
        const std::string localPath = plat::os::ToLocalPath(folder) + name;
        busy_ |= kBusyDownload;
        pending_ |= kBusyDownload;
        percent_ = 0;
        SetTitle(0);
        pw::SetTimer(Handle(), kTimer, 500, nullptr);
        UpdateButtons(false);
        JoinWorker();
        worker_ = std::thread([this, remote, localPath] {
            std::string error;
            const bool ok = session_.Download(remote, localPath, [this](int64_t done, int64_t total) {
                if (total > 0) percent_ = static_cast<int>(done * 100 / total);
            }, &error);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = ok ? std::string() : error;
                downloaded_ = ok;
            }
            busy_ &= ~kBusyDownload;
        });
        return 1;
    }

    void OnTimer() {
        const pw::HWND h = Handle();
        if ((pending_ & kBusyConnect) && !(busy_ & kBusyConnect)) {
            JoinWorker();
            pw::KillTimer(h, kTimer);
            pending_ &= ~kBusyConnect;
            UpdateButtons(true);
            SetTitle(-1);
            std::string error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                error.swap(error_);
            }
            if (session_.Connected()) {
                FillTree(true, address_.path);
            } else {
                ShowMessage(error.empty() ? LoadResString(114, "The connection to the FTP server failed.") : error, pw::MB_OK);
                FillTree(false, "");
            }
            return;
        }
        if ((pending_ & kBusyDownload) && !(busy_ & kBusyDownload)) {
            JoinWorker();
            pw::KillTimer(h, kTimer);
            pending_ &= ~kBusyDownload;
            UpdateButtons(true);
            SetTitle(-1);
            bool ok;
            std::string error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ok = downloaded_;
                error = error_;
            }
            // Only a complete download is opened.
            if (ok) OpenDroppedFile(plat::os::ToLocalPath(local_), 1);
            else ShowMessage("\"" + local_ + "\" was not downloaded: " + error, pw::MB_OK);
            return;
        }
        if (busy_ & kBusyDownload) SetTitle(percent_);
    }

    plat::os::FtpSession session_;
    plat::os::FtpAddress address_;
    std::vector<FtpRow> rows_;
    std::atomic<uint32_t> busy_{0};
    uint32_t pending_ = 0;
    std::atomic<int> percent_{0};
    std::mutex mutex_;
    std::string error_;
    bool downloaded_ = false;
    std::string local_;
    std::thread worker_;
};

CFtpDownloadWindow* g_ftpWindow = nullptr;

void CFtpDownloadWindow::PostNcDestroy() {
    if (g_ftpWindow == this) g_ftpWindow = nullptr;
    delete this;
}

}  // namespace

void OpenFtpDownloadWindow() {
    if (g_ftpWindow && pw::IsWindow(g_ftpWindow->Handle())) {
        pw::ShowWindow(g_ftpWindow->Handle(), pw::SW_SHOW);
        return;
    }
    auto* w = new CFtpDownloadWindow();
    if (!w->Create()) {
        delete w;
        return;
    }
    g_ftpWindow = w;
    pw::ShowWindow(w->Handle(), pw::SW_SHOW);
}

pw::HWND FtpDownloadWindowHandle() { return g_ftpWindow ? g_ftpWindow->Handle() : nullptr; }

bool FtpDownloadBusy() { return g_ftpWindow && g_ftpWindow->Busy(); }
