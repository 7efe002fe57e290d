// Helpers shared by the test suites: a scratch folder per test and the crash log
// redirected into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "platform/os/system/CrashLog.h"

namespace qortest {

// The request for a RAM virtual project of 16-bit tracks.
inline ProjektRequest VirtualProjectRequest(const char* name, int32_t tracks, int32_t length, int32_t rate,
                                            const char* folder = "") {
    return VirtualProjektRequest(name, tracks, length, rate, folder);
}

// A fresh folder under the system temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "qortest";
        for (auto& c : name)
            if (c == '/') c = '_';
        // Each directory of a process has its own name: two made in one test (the
        // fixture's and a log capture's) must not clear or remove each other's files.
        static std::atomic<int> made{0};
        const int n = made++;
        path_ = std::filesystem::temp_directory_path() /
                ("qor-" + name + "-" + std::to_string(::getpid()) + (n ? "-" + std::to_string(n) : std::string()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Path() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command and returns what it wrote to its standard output.
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    const std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Redirects the crash log into a scratch folder for the life of the object.
class CrashLogCapture {
public:
    CrashLogCapture() { plat::os::SetCrashLogPath(dir_.File("Crash.log")); }
    ~CrashLogCapture() { plat::os::SetCrashLogPath(""); }
    std::string Text() const { return ReadWholeFile(dir_.File("Crash.log")); }
    void Clear() const { std::filesystem::remove(dir_.File("Crash.log")); }

private:
    ScratchDir dir_;
};

}  // namespace qortest
