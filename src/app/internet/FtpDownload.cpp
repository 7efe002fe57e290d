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
#include "platform/res/Resources.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/controls/ListViewImages.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Sizing.h"

namespace pw = plat::win;

namespace {

constexpr int kAddress = 1000, kTree = 1001, kConnect = 1002, kDisconnect = 1003, kUser = 1007, kPassword = 1008,
              kDownload = 679, kStop = 682;
constexpr uintptr_t kTimer = 1;
// Bits used in both busy_ and pending_, one for each kind of job the worker does.
constexpr uint32_t kBusyDownload = 1, kBusyConnect = 2;

// The match may lie anywhere in the name, in all lower or all upper case. The result just picks
// the icon in the tree and does not limit what can be downloaded.
bool IsAudioOrProjectName(const std::string& n) {
    for (const char* k : {".wav", ".WAV", ".mp3", ".MP3", ".vip", ".VIP"})
        if (n.find(k) != std::string::npos) return true;
    return false;
}

// The tree's images, 16 x 16 with magenta transparent: 0 the item shown when not
// connected, 1 a folder, 2 a file, 3 an audio or project file.
enum FtpImage { kImageNone = 0, kImageFolder = 1, kImageFile = 2, kImageAudio = 3 };

// Draws a picture from text, one letter per pixel; `m` and any unknown letter stay magenta. The
// caller owns the bitmap, and the window's destructor deletes it.
plat::gfx::HBITMAP FtpTreeImage(int kind) {
    static const char* const kArt[4][16] = {
        {"mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm",
         "mmmmmmkkkkmmmmmm", "mmmmmkkkkkkmmmmm", "mmmmmkkmmkkmmmmm", "mmmmmkkmmkkmmmmm", "mmmmmkkkkkkmmmmm",
         "mmmmmmkkkkmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm",
         "mmmmmmmmmmmmmmmm"},
        {"mmmmmmmmmmmmmmmm", "mmmmmmmmmmmmmmmm", "mmkkkkkmmmmmmmmm", "mkyyyyykmmmmmmmm", "kkkkkkkkkkkkkkmm",
         "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm",
         "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm", "kyyyyyyyyyyyyykm", "kkkkkkkkkkkkkkkm", "mmmmmmmmmmmmmmmm",
         "mmmmmmmmmmmmmmmm"},
        {"mmkkkkkkkkmmmmmm", "mmkwwwwwwkkmmmmm", "mmkwwwwwwkwkmmmm", "mmkwwwwwwkkkkmmm", "mmkwwwwwwwwwkmmm",
         "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm",
         "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkkkkkkkkkkkmmm",
         "mmmmmmmmmmmmmmmm"},
        {"mmkkkkkkkkmmmmmm", "mmkwwwwwwkkmmmmm", "mmkwwwwwwkwkmmmm", "mmkwwwwwwkkkkmmm", "mmkwwwwwwwwwkmmm",
         "mmkwwwwbbwwwkmmm", "mmkwwwwbwbwwkmmm", "mmkwwwwbwwbwkmmm", "mmkwwwwbwwwwkmmm", "mmkwwwwbwwwwkmmm",
         "mmkwwbbbwwwwkmmm", "mmkwbbbbwwwwkmmm", "mmkwwbbwwwwwkmmm", "mmkwwwwwwwwwkmmm", "mmkkkkkkkkkkkmmm",
         "mmmmmmmmmmmmmmmm"},
    };
    std::vector<uint8_t> bgra(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t r = 255, g = 0, b = 255;  // transparent
            switch (kArt[kind][y][x]) {
                case 'k': r = g = b = 0; break;
                case 'w': r = g = b = 255; break;
                case 'y': r = 255, g = 214, b = 90; break;
                case 'b': r = 0, g = 64, b = 192; break;
                default: break;
            }
            // Four bytes per pixel in the order blue, green, red, alpha: x 2 in row 1 starts at
            // (16 + 2) * 4 = 72.
            uint8_t* p = &bgra[static_cast<size_t>((y * 16 + x) * 4)];
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return plat::gfx::CreateBitmap(16, 16, 1, 32, bgra.data());
}

// Connecting and downloading run on one worker thread that never touches the window. A job sets
// its bit in busy_ and pending_; the worker clears the one in busy_ as its last step, and a 500 ms
// timer on the window's thread notices this, joins the worker, clears pending_ and shows the
// result. Folder listings run on the window's own thread, and only while no job is under way. The
// object is created with new and deletes itself in PostNcDestroy.
class CFtpDownloadWindow : public pw::DialogWindow {
public:
    CFtpDownloadWindow() : DialogWindow(102, nullptr) {}
    ~CFtpDownloadWindow() override {
        // A std::thread that is still joinable when destroyed ends the program, so the join comes
        // first.
        JoinWorker();
        for (plat::gfx::HBITMAP b : images_.images) plat::gfx::DeleteObject(b);
    }
    // pending_ keeps the window busy between the worker's end and the timer tick that collects its
    // result, so no new job can overwrite error_ or downloaded_ before they are read.
    bool Busy() const { return (busy_.load() & 7u) != 0 || pending_ != 0; }

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        // The window holds the program's icon: in its caption, and centred in its client
        // area while it is minimised.
        pw::SendMessage(Handle(), pw::WM_SETICON, pw::ICON_SMALL, reinterpret_cast<pw::LPARAM>(plat::res::LoadResBitmap(507)));
        // The position in the vector is the image number, so the order must follow FtpImage.
        for (int k = 0; k < 4; ++k) images_.images.push_back(FtpTreeImage(k));
        pw::SendMessage(Tree(), pw::TVM_SETIMAGELIST, 0, reinterpret_cast<pw::LPARAM>(&images_));
        FillServerTree(false, "");
        UpdateFtpButtons(true);
        // The window never gets smaller than it opens: the address, log-in fields and
        // buttons above the tree stay whole.
        pw::RECT r{};
        pw::GetWindowRect(Handle(), &r);
        minTrack_ = {r.right - r.left, r.bottom - r.top};
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (code != pw::BN_CLICKED) return DialogWindow::OnCommand(id, code, control);
        switch (id) {
            case kConnect: FtpConnect(); return true;
            case kDisconnect:
                // The worker is using the session during a job, so a disconnect is ignored until
                // its result has been collected.
                if (Busy()) return true;
                session_.Disconnect();
                FillServerTree(false, "");
                UpdateFtpButtons(true);
                return true;
            case kDownload: StartDownload(); return true;
            default: return DialogWindow::OnCommand(id, code, control);
        }
    }
    // Enter must not close the window or start anything.
    void OnOK() override {}
    // The window is modeless, so it is destroyed rather than ended with a result; PostNcDestroy
    // then frees the object.
    void OnCancel() override { pw::DestroyWindow(Handle()); }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_TIMER && w == kTimer) {
            *handled = true;
            OnTimer();
            return 0;
        }
        if (msg == pw::WM_NOTIFY) {
            const auto* nm = reinterpret_cast<const pw::NMHDR*>(l);
            if (nm && nm->idFrom == static_cast<uintptr_t>(kTree)) {
                *handled = true;
                return OnTreeNotify(nm);
            }
        }
        if (msg == pw::WM_GETMINMAXINFO && l) {
            auto* limits = reinterpret_cast<pw::MINMAXINFO*>(l);
            // Until OnInitDialog has measured the window minTrack_ is zero, and the system's own
            // limits stay in force.
            if (minTrack_.x > 0 && minTrack_.y > 0) limits->ptMinTrackSize = minTrack_;
            *handled = true;
            return 0;
        }
        if (msg == pw::WM_PAINT && pw::PaintIconicWindow(Handle())) {
            *handled = true;
            return 0;
        }
        if (msg == pw::WM_SETCURSOR && Busy()) {
            *handled = true;
            pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
            // A nonzero result stops further cursor handling, which would otherwise put the arrow
            // back.
            return 1;
        }
        if (msg == pw::WM_SIZE) {
            // The tree keeps its left and top and fills the window with the same margin.
            pw::RECT r{}, client{};
            pw::GetWindowRect(Item(kTree), &r);
            pw::POINT tl{r.left, r.top};
            pw::ScreenToClient(Handle(), &tl);
            pw::GetClientRect(Handle(), &client);
            // The left offset also serves as right and bottom margin: with the tree at 10, 80 in a
            // client area of 400 x 300 it becomes 380 x 210. The lower limit of 0 avoids negative
            // sizes in a very small window.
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
        // The order matters: without the timer no tick can act on a window being torn down, and
        // the session is told to stop before the join, which blocks this thread until the worker
        // returns.
        pw::KillTimer(Handle(), kTimer);
        session_.Stop();
        JoinWorker();
    }
    void PostNcDestroy() override;

private:
    void JoinWorker() {
        // Joining a thread that was never started or is already joined would throw.
        if (worker_.joinable()) worker_.join();
    }
    pw::HWND Tree() const { return Item(kTree); }
    // With a null item this also answers questions about the whole tree, such as the selected item
    // (TVGN_CARET).
    pw::HTREEITEM Next(pw::HTREEITEM item, pw::UINT how) const {
        return reinterpret_cast<pw::HTREEITEM>(pw::SendMessage(Tree(), pw::TVM_GETNEXTITEM, how, reinterpret_cast<pw::LPARAM>(item)));
    }
    pw::HTREEITEM FirstChild(pw::HTREEITEM item) const { return Next(item, pw::TVGN_CHILD); }
    pw::TVITEM ItemOf(pw::HTREEITEM item) const {
        pw::TVITEM t;
        // The mask names the fields the tree fills in; StartDownload needs the child count and the
        // image, the path functions the text.
        t.mask = pw::TVIF_TEXT | pw::TVIF_IMAGE | pw::TVIF_CHILDREN | pw::TVIF_STATE;
        t.hItem = item;
        pw::SendMessage(Tree(), pw::TVM_GETITEM, 0, reinterpret_cast<pw::LPARAM>(&t));
        return t;
    }
    pw::HTREEITEM InsertItem(const std::string& text, int image, pw::HTREEITEM parent) {
        pw::TVINSERTSTRUCT ins;
        ins.hParent = parent;
        ins.hInsertAfter = pw::TVI_LAST;
        ins.item.mask = pw::TVIF_TEXT | pw::TVIF_IMAGE | pw::TVIF_SELECTEDIMAGE;
        ins.item.text = text;
        // Both images are the same, so an entry keeps its picture when it is selected.
        ins.item.iImage = ins.item.iSelectedImage = image;
        return reinterpret_cast<pw::HTREEITEM>(pw::SendMessage(Tree(), pw::TVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&ins)));
    }
    void SetLinesAtRoot(bool on) {
        const auto style = static_cast<uint32_t>(pw::GetWindowLongPtr(Tree(), pw::GWL_STYLE));
        const uint32_t want = on ? (style | pw::TVS_LINESATROOT) : (style & ~pw::TVS_LINESATROOT);
        if (want != style) pw::SetWindowLongPtr(Tree(), pw::GWL_STYLE, static_cast<intptr_t>(want));
        pw::InvalidateRect(Tree(), nullptr, true);
    }

    intptr_t OnTreeNotify(const pw::NMHDR* nm) {
        // A nonzero answer suppresses the tree's own reaction to the double click; 0 is returned
        // just for a folder with children.
        if (nm->code == pw::NM_DBLCLK) {
            // A folder with children opens or closes as the tree does it itself.
            return StartDownload() == -1 ? 0 : 1;
        }
        if (nm->code == pw::TVN_ITEMEXPANDING) {
            // Reads the folder from the server each time, so the entries are current. During a job
            // the session belongs to the worker and the children stay as they are.
            if (!Busy()) {
                const auto* tv = reinterpret_cast<const pw::NMTREEVIEW*>(nm);
                ListServerFolder(GetTreeItemPath(tv->itemNew.hItem), tv->itemNew.hItem);
            }
            return 0;  // the change is always allowed
        }
        return 0;
    }

    // -1 the plain title; 0 or more a percentage (also the activity counter); below
    // -1 an activity step: a bar that walks along the title.
    void SetFtpTitle(int value) {
        char t[64];
        if (value == -1) {
            std::snprintf(t, sizeof t, "FTP-Download");
        } else if (value >= 0) {
            activity_ = value;
            std::snprintf(t, sizeof t, "FTP-Download (%2d%%)", value);
        } else {
            // The counter runs on to 100 and then restarts at -1; its last digit places the bar,
            // so 37 puts it at 15 + 7 = 22.
            if (++activity_ > 100) activity_ = -1;
            // 12 characters and 26 blanks make 38, enough for each bar position from 14 to 24.
            std::string text = "FTP-Download" + std::string(26, ' ');
            // A counter of -1 (just past 100) puts the bar one place before the first.
            text[static_cast<size_t>(15 + activity_ % 10)] = '|';
            std::snprintf(t, sizeof t, "%s", text.c_str());
        }
        pw::SetWindowText(Handle(), t);
    }

    // Shows either Connect or Disconnect according to the session. Pass false when a job starts,
    // which disables both and the download button, and true once it has been collected.
    void UpdateFtpButtons(bool enable) {
        const bool connected = session_.Connected();
        pw::ShowWindow(Item(kConnect), connected ? pw::SW_HIDE : pw::SW_SHOW);
        pw::EnableWindow(Item(kConnect), !connected && enable);
        pw::ShowWindow(Item(kDisconnect), connected ? pw::SW_SHOW : pw::SW_HIDE);
        pw::EnableWindow(Item(kDisconnect), connected && enable);
        pw::EnableWindow(Item(kDownload), connected && enable);
        pw::ShowWindow(Item(kStop), pw::SW_HIDE);
        pw::EnableWindow(Item(kStop), false);
    }

    // "/" for the root, else the texts from below the root down to the item.
    std::string GetTreeItemPath(pw::HTREEITEM item) const {
        pw::HTREEITEM parent = Next(item, pw::TVGN_PARENT);
        if (!parent) return "/";
        std::string path = ItemOf(item).text;
        // Climbs one level per turn and stops at the root, whose own text is left out: for a.wav
        // in pub the path grows from "a.wav" to "pub/a.wav" to "/pub/a.wav".
        for (; parent; item = parent, parent = Next(parent, pw::TVGN_PARENT)) {
            if (Next(parent, pw::TVGN_PARENT)) path = ItemOf(parent).text + "/" + path;
            else path = "/" + path;
        }
        return path;
    }

    // Replaces the item's children by the folder's entries; every folder among them
    // gets a placeholder child so that it can be opened.
    void ListServerFolder(const std::string& path, pw::HTREEITEM item) {
        pw::HCURSOR old = pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
        SetFtpTitle(-2);
        // The old children go before the server is asked, so a failed listing leaves the item
        // without any; FillServerTree relies on this to notice that the root could not be read.
        while (pw::HTREEITEM c = FirstChild(item))
            pw::SendMessage(Tree(), pw::TVM_DELETEITEM, 0, reinterpret_cast<pw::LPARAM>(c));
        std::vector<plat::os::FtpEntry> entries;
        std::string error;
        if (session_.List(path, &entries, &error)) {
            bool folders = false;
            for (const auto& e : entries) {
                // Moves the bar in the title for each entry, as a long listing blocks the window
                // meanwhile.
                SetFtpTitle(-2);
                // Drops "." and "..", along with any other name that starts with a dot.
                if (e.name.empty() || e.name[0] == '.') continue;
                const int image = e.folder ? kImageFolder : IsAudioOrProjectName(e.name) ? kImageAudio : kImageFile;
                InsertItem(e.name, image, item);
                folders = folders || e.folder;
            }
            if (folders)
                for (pw::HTREEITEM c = FirstChild(item); c; c = Next(c, pw::TVGN_NEXT)) {
                    const pw::TVITEM t = ItemOf(c);
                    // The tree offers to open only items that have a child. The "." is never a
                    // real entry, and opening the folder replaces it through ListServerFolder.
                    if (t.iImage == kImageFolder && !t.text.empty() && t.text[0] != '.') InsertItem(".", kImageFolder, c);
                }
        }
        SetFtpTitle(-1);
        pw::SetCursor(old);
    }

    // The root, opened, and the start path followed: folders open, a file is
    // selected and shown bold.
    void FillServerTree(bool connected, const std::string& startPath) {
        // Deleting TVI_ROOT empties the whole tree.
        pw::SendMessage(Tree(), pw::TVM_DELETEITEM, 0, reinterpret_cast<pw::LPARAM>(pw::TVI_ROOT));
        if (!connected) {
            SetLinesAtRoot(false);
            InsertItem(LoadResString(104, "(not connected)"), kImageNone, pw::TVI_ROOT);
            return;
        }
        pw::HTREEITEM root = InsertItem("/", kImageFolder, pw::TVI_ROOT);
        // A placeholder that makes the root expandable. The expand message below leads through
        // OnTreeNotify to ListServerFolder, which swaps it for the real entries; Busy() must be
        // false by then or nothing is listed.
        InsertItem("/", kImageFolder, root);
        pw::SendMessage(Tree(), pw::TVM_EXPAND, pw::TVE_EXPAND, reinterpret_cast<pw::LPARAM>(root));
        // No child left means that the listing failed or gave no entries to show; there is no path
        // to follow then.
        if (!FirstChild(root)) {
            SetLinesAtRoot(false);
            return;
        }
        SetLinesAtRoot(true);
        pw::HTREEITEM current = root;
        size_t at = 0;
        // Takes the path apart at the slashes and skips empty parts: "/pub/mix.wav" gives an empty
        // part, "pub" and "mix.wav".
        while (at < startPath.size()) {
            size_t end = startPath.find('/', at);
            if (end == std::string::npos) end = startPath.size();
            const std::string part = startPath.substr(at, end - at);
            at = end + 1;
            if (part.empty()) continue;
            pw::HTREEITEM found = nullptr;
            for (pw::HTREEITEM c = FirstChild(current); c && !found; c = Next(c, pw::TVGN_NEXT))
                if (ItemOf(c).text == part) found = c;
            // A part the server does not list ends the walk; the folders opened so far stay open.
            if (!found) break;
            // A listed folder has its placeholder child, a file has none. Expanding loads the
            // folder at once, so the next part is looked up among its real entries.
            if (FirstChild(found)) {
                pw::SendMessage(Tree(), pw::TVM_EXPAND, pw::TVE_EXPAND, reinterpret_cast<pw::LPARAM>(found));
                current = found;
                continue;
            }
            pw::SendMessage(Tree(), pw::TVM_SELECTITEM, pw::TVGN_CARET, reinterpret_cast<pw::LPARAM>(found));
            pw::TVITEM bold;
            // With only the state in the mask, the item's text and image are left alone.
            bold.mask = pw::TVIF_STATE;
            bold.hItem = found;
            bold.state = bold.stateMask = pw::TVIS_BOLD;
            pw::SendMessage(Tree(), pw::TVM_SETITEM, 0, reinterpret_cast<pw::LPARAM>(&bold));
            break;
        }
    }

    void FtpConnect() {
        if (Busy()) return;
        // The old connection is dropped before the new address is checked, so a bad address also
        // ends in the state "not connected".
        session_.Disconnect();
        const pw::HWND h = Handle();
        // Read before the list is changed, because deleting the entry may clear the field; the
        // text is put back afterwards.
        const std::string address = pw::GetDlgItemString(h, kAddress);
        // The last five addresses, newest first.
        const auto found = pw::SendDlgItemMessage(h, kAddress, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                  reinterpret_cast<pw::LPARAM>(address.c_str()));
        // An address used before is removed and inserted again at the top, so it appears once.
        if (found >= 0) pw::SendDlgItemMessage(h, kAddress, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(found), 0);
        pw::SendDlgItemMessage(h, kAddress, pw::CB_INSERTSTRING, 0, reinterpret_cast<pw::LPARAM>(address.c_str()));
        // Index 5 is the sixth entry, the oldest one beyond the five kept.
        while (pw::SendDlgItemMessage(h, kAddress, pw::CB_GETCOUNT, 0, 0) > 5)
            pw::SendDlgItemMessage(h, kAddress, pw::CB_DELETESTRING, 5, 0);
        pw::SetDlgItemText(h, kAddress, address.c_str());
        plat::os::FtpAddress a;
        if (!plat::os::ParseFtpUrl(address, &a) || a.scheme != "ftp") {
            ShowMessageRes(105, pw::MB_OK);
            FillServerTree(false, "");
            UpdateFtpButtons(true);
            return;
        }
        address_ = a;
        // At most 99 characters of the user name and the password are used.
        const std::string user = pw::GetDlgItemString(h, kUser).substr(0, 99);
        const std::string password = pw::GetDlgItemString(h, kPassword).substr(0, 99);
        // The bits are set before the thread exists; set afterwards, they could undo the clearing
        // by a very fast worker and leave the window busy for good.
        busy_ |= kBusyConnect;
        pending_ |= kBusyConnect;
        pw::SetTimer(h, kTimer, 500, nullptr);
        UpdateFtpButtons(false);
        // Assigning a new thread to one that is still joinable would end the program.
        JoinWorker();
        // Address, user and password are captured as copies, so the thread needs neither the
        // controls nor this function's locals.
        worker_ = std::thread([this, a, user, password] {
            std::string error;
            if (!session_.Connect(a.server, a.port, user, password, &error)) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = error;
            }
            // Cleared last: the timer takes this as the sign that error_ is complete.
            busy_ &= ~kBusyConnect;
        });
    }

    // 1 started, -1 a folder (opens or closes instead), 0 nothing.
    int StartDownload() {
        // Works on the selected item, whether called by the button or by a double click.
        const pw::HTREEITEM item = Next(nullptr, pw::TVGN_CARET);
        if (!item) return 0;
        const pw::TVITEM t = ItemOf(item);
        // Decided before the test for a running job, so folders can still be opened and closed by
        // double click during one.
        if (t.iImage == kImageFolder) return t.cChildren ? -1 : 0;
        if (Busy() || !session_.Connected()) return 0;
        const std::string name = t.text;
        std::string folder = GetSettings().FTPDirectory;
        // Without a folder in the settings, downloads go to Audio\FTP below the program folder.
        if (folder.empty()) folder = plat::os::ProgramFolderWin() + "Audio\\FTP\\";
        if (folder.back() != '\\') folder += '\\';
        // The name comes from the server and becomes part of a local path, so it is checked before
        // the folder is created or any state changes.
        if (!plat::os::IsSafeDownloadName(name)) {
            ShowMessage("\"" + name + "\" cannot be downloaded: the name would leave the download folder " + folder + ".",
                        pw::MB_OK);
            return 0;
        }
        plat::os::CreateFolderWin(folder);
        // local_ keeps the Windows form for messages and for opening the file later; the worker
        // gets the same place in this machine's form.
        local_ = folder + name;
        const std::string remote = GetTreeItemPath(item);
        const std::string localPath = plat::os::ToLocalPath(folder) + name;
        busy_ |= kBusyDownload;
        pending_ |= kBusyDownload;
        // Reset before the timer runs, or its first tick could show the percentage of the download
        // before.
        percent_ = 0;
        SetFtpTitle(0);
        pw::SetTimer(Handle(), kTimer, 500, nullptr);
        UpdateFtpButtons(false);
        JoinWorker();
        worker_ = std::thread([this, remote, localPath] {
            std::string error;
            const bool ok = session_.Download(remote, localPath, [this](int64_t done, int64_t total) {
                // Called on the worker thread, so it just stores a number for the timer to show:
                // 512 of 2048 bytes give 25. If the total size is unknown the value stays 0.
                if (total > 0) percent_ = static_cast<int>(done * 100 / total);
            }, &error);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Text and result are written under one lock, so the timer reads a matching pair.
                error_ = ok ? std::string() : error;
                downloaded_ = ok;
            }
            busy_ &= ~kBusyDownload;
        });
        return 1;
    }

    // Collects a finished job or shows the progress of a running one; this is the only place where
    // the worker's results reach the window.
    void OnTimer() {
        const pw::HWND h = Handle();
        // Set in pending_ but clear in busy_ means that the worker has finished and its result has
        // not been fetched yet.
        if ((pending_ & kBusyConnect) && !(busy_ & kBusyConnect)) {
            JoinWorker();
            // Timer and pending bit go before any message box: a box keeps dispatching messages,
            // and another tick would handle the same result twice.
            pw::KillTimer(h, kTimer);
            // Must come before FillServerTree, whose listings OnTreeNotify refuses while Busy() is
            // true.
            pending_ &= ~kBusyConnect;
            UpdateFtpButtons(true);
            SetFtpTitle(-1);
            std::string error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The swap also empties error_, so the text cannot turn up again after a later
                // attempt.
                error.swap(error_);
            }
            // The session's state decides, not the error text, which may be empty even after a
            // failure; a general message stands in then.
            if (session_.Connected()) {
                FillServerTree(true, address_.path);
            } else {
                ShowMessage(error.empty() ? LoadResString(114, "The connection to the FTP server failed.") : error, pw::MB_OK);
                FillServerTree(false, "");
            }
            return;
        }
        if ((pending_ & kBusyDownload) && !(busy_ & kBusyDownload)) {
            JoinWorker();
            pw::KillTimer(h, kTimer);
            pending_ &= ~kBusyDownload;
            UpdateFtpButtons(true);
            SetFtpTitle(-1);
            bool ok;
            std::string error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Copied out under the lock, which is released before the file is opened or a
                // message box waits for the user.
                ok = downloaded_;
                error = error_;
            }
            // Only a complete download is opened.
            if (ok) OpenDroppedFile(plat::os::ToLocalPath(local_), 1);
            else ShowMessage("\"" + local_ + "\" was not downloaded: " + error, pw::MB_OK);
            return;
        }
        // While connecting there is no percentage and the title stays as it is.
        if (busy_ & kBusyDownload) SetFtpTitle(percent_);
    }

    // Used by the worker during a job and by the window's thread at other times; the exception is
    // Stop in OnDestroy, which is called while a job may be running.
    plat::os::FtpSession session_;
    plat::os::FtpAddress address_;
    pw::ListImageList images_;
    pw::POINT minTrack_{};
    int activity_ = 0;
    // Set by the window's thread and cleared by the worker, hence atomic.
    std::atomic<uint32_t> busy_{0};
    // Changed by the window's thread alone, so it needs no lock.
    uint32_t pending_ = 0;
    std::atomic<int> percent_{0};
    // Guards error_ and downloaded_, which both threads use.
    std::mutex mutex_;
    std::string error_;
    bool downloaded_ = false;
    std::string local_;
    std::thread worker_;
};

// The one open window, or null. It does not own the object, which deletes itself and clears this
// pointer in PostNcDestroy.
CFtpDownloadWindow* g_ftpWindow = nullptr;

void CFtpDownloadWindow::PostNcDestroy() {
    if (g_ftpWindow == this) g_ftpWindow = nullptr;
    // Must stay the last statement, as no member may be used after it. The destructor's join finds
    // nothing to do if OnDestroy has already joined the worker.
    delete this;
}

}  // namespace

void OpenFtpDownloadWindow() {
    // A second call shows the existing window again with its connection and tree intact.
    if (g_ftpWindow && pw::IsWindow(g_ftpWindow->Handle())) {
        pw::ShowWindow(g_ftpWindow->Handle(), pw::SW_SHOW);
        return;
    }
    auto* w = new CFtpDownloadWindow();
    if (!w->Create()) {
        delete w;
        return;
    }
    // Set only after Create has succeeded, so the two functions below never see a window that
    // failed to open.
    g_ftpWindow = w;
    pw::ShowWindow(w->Handle(), pw::SW_SHOW);
}

pw::HWND FtpDownloadWindowHandle() { return g_ftpWindow ? g_ftpWindow->Handle() : nullptr; }

bool FtpDownloadBusy() { return g_ftpWindow && g_ftpWindow->Busy(); }
