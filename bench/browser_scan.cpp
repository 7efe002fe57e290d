// The file browser page on a folder of 100,000 files: the scan of the level (the
// folder read, each file's size and date, the filter) and the entries put into a
// page's list and sorted by name, as the page does when the scan reports, beside
// `find DIR -maxdepth 1 -printf` listing the same folder with sizes and dates.
// Five repetitions each; the counter "x_find" of the page's run is its median time
// over find's (the goal is at most 3).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/manager/ExplorerScan.h"
#include "app/manager/NetworkCache.h"
#include "platform/os/files/Folder.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"
#include "ui/lists/BKTLCView.h"
#include "ui/lists/BaseListbox.h"

namespace {
namespace pw = plat::win;
namespace fs = std::filesystem;

constexpr int kFiles = 100000;

// The folder, made once: names of several lengths and two extensions, a few sizes.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string f = "/tmp/qor-browser-bench-" + std::to_string(getpid());
        fs::create_directories(f);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = f + "/take_" + std::to_string((i * 7919) % kFiles) + (i % 3 ? ".wav" : ".aif");
            if (FILE* out = std::fopen(name.c_str(), "wb")) {
                std::fwrite("RIFF", 1, static_cast<size_t>(i % 4), out);
                std::fclose(out);
            }
        }
        std::atexit([] { fs::remove_all("/tmp/qor-browser-bench-" + std::to_string(getpid())); });
        return f;
    }();
    return folder;
}

// The page's list orders its entries as the page does.
class BrowserList : public CMyBaseListBox {
public:
    int CompareItems(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override {
        return CompareExplorerItems(static_cast<CExplorerItem*>(a), static_cast<CExplorerItem*>(b), key, descending);
    }
};

double g_findSeconds = 0;

void BM_FindPrintf(benchmark::State& state) {
    const std::string command = "find '" + Folder() + "' -maxdepth 1 -printf '%f %s %T@\\n' > /dev/null";
    std::vector<double> runs;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    g_findSeconds = runs[runs.size() / 2];
}
BENCHMARK(BM_FindPrintf)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_BrowserScanIntoList(benchmark::State& state) {
    pw::Harness h;
    pw::HWND host = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 640, 480, nullptr, 0);
    CBKTLCView view;
    view.Create(host, 0, 0, 640, 480);
    BrowserList list;
    list.Attach(&view, 1086, host);
    view.SetViewMode(2);
    ScanRequest request;
    request.path = plat::os::ToWindowsPath(Folder()) + "\\";
    request.patterns = {"*.wav", "*.aif"};
    CNetworkCache cache;
    const std::atomic<bool> stop{false};
    std::vector<double> runs;
    size_t listed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ScanResult out;
        ScanLevel(request, &cache, &plat::os::ReadFolder, stop, &out);
        view.SetRedraw(0);
        list.DeleteAllItems();
        for (CExplorerItem* e : out.entries) list.AddRootItem(e);
        list.sortKey = 1;
        list.SortChildren(nullptr);
        view.SetRedraw(1);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        listed = out.entries.size();
    }
    state.counters["entries"] = static_cast<double>(listed);
    std::sort(runs.begin(), runs.end());
    if (g_findSeconds > 0) state.counters["x_find"] = runs[runs.size() / 2] / g_findSeconds;
    list.DeleteAllItems();
    view.Destroy();
    pw::DestroyWindow(host);
}
BENCHMARK(BM_BrowserScanIntoList)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
