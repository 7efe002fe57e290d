// The journey tests' world: a virtual X server of their own, the program started on
// its SDL window, and a person's hands and eyes on it — pointer, keys and wheel sent
// as X input through xdotool, the screen read back through xwd. Nothing here posts a
// message inside the program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace journey {

// Runs a command to its end; its output (stdout and stderr) in *out when given.
inline int Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, std::string* out = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A screen read back from the X server: 24-bit RGB pixels, row by row.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    // How many pixels of the rectangle differ from colour c.
    int CountNot(int x0, int y0, int x1, int y1, uint32_t c) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x) n += At(x, y) != c;
        return n;
    }
    int CountDifferences(const Screen& o, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height && y < o.height; ++y)
            for (int x = x0; x < x1 && x < width && x < o.width; ++x) n += At(x, y) != o.At(x, y);
        return n;
    }
};

// Reads an XWD dump (ZPixmap, 24 or 32 bits a pixel) as xwd writes it.
inline bool ParseXwd(const std::string& d, Screen* s) {
    auto u32 = [&](size_t at) -> uint32_t {
        return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) | (uint32_t(uint8_t(d[at + 2])) << 8) |
               uint32_t(uint8_t(d[at + 3]));
    };
    if (d.size() < 100) return false;
    const uint32_t headerSize = u32(0), format = u32(8), width = u32(16), height = u32(20), byteOrder = u32(28),
                   bpp = u32(44), bpl = u32(48), ncolors = u32(76);
    if (format != 2 || (bpp != 32 && bpp != 24) || width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    const size_t data = size_t(headerSize) + size_t(ncolors) * 12;
    if (d.size() < data + size_t(bpl) * height) return false;
    s->width = static_cast<int>(width);
    s->height = static_cast<int>(height);
    s->rgb.assign(size_t(width) * height, 0);
    const size_t step = bpp / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data() + data + size_t(y) * bpl + x * step);
            uint32_t v = byteOrder == 0 ? (p[0] | (p[1] << 8) | (p[2] << 16)) : step == 4 ? ((p[1] << 16) | (p[2] << 8) | p[3])
                                                                                       : ((p[0] << 16) | (p[1] << 8) | p[2]);
            s->rgb[size_t(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

// A virtual X server on a free display number, ended with the object.
class XServer {
public:
    XServer() {
        if (!HaveTool("Xvfb")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2), dup2(devnull, 1);
            std::string fd = std::to_string(fds[1]);
            // -displayfd makes the server choose a display number nobody uses.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x960x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string digits;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            digits += c;
        }
        close(fds[0]);
        if (digits.empty()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
            return;
        }
        display_ = ":" + digits;
    }
    ~XServer() { Stop(); }
    // Ends the server now, as the end of a session does.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    bool Up() const { return pid_ > 0; }
    const std::string& Display() const { return display_; }
    std::string Env() const { return "DISPLAY=" + display_; }

    // xdotool with this display; true when it succeeded.
    bool Xdo(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> cmd{"xdotool"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        return Run(cmd, {Env()}, out) == 0;
    }
    void Key(const std::string& keys) const { Xdo({"key", "--clearmodifiers", keys}); }
    void Type(const std::string& text) const { Xdo({"type", "--delay", "20", text}); }
    void Click(int x, int y, int button = 1) const {
        // xdotool's --sync waits for the pointer to move: a step beside the target first,
        // so that a pointer already on it still moves (and the wait ends at once).
        Xdo({"mousemove", std::to_string(x > 0 ? x - 1 : x + 1), std::to_string(y)});
        Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        Xdo({"click", std::to_string(button)});
    }
    bool Grab(Screen* s) const {
        std::string dump;
        if (Run({"xwd", "-root", "-silent"}, {Env()}, &dump) != 0) return false;
        return ParseXwd(dump, s);
    }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// The program running on the X server, its output collected into a file; killed with
// the object when it is still running.
class Program {
public:
    Program(const XServer& x, const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log)
        : log_(log) {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 1), dup2(fd, 2);
            putenv(strdup(x.Env().c_str()));
            putenv(strdup("SDL_VIDEODRIVER=x11"));
            putenv(strdup("ASAN_OPTIONS=detect_leaks=0"));
            // No scan of the standard plug-in folders; a step that wants plug-ins names a
            // folder of its own in VST_PATH.
            putenv(strdup("QOR_VST_NO_STANDARD_FOLDERS=1"));
            unsetenv("VST_PATH");
            unsetenv("LXVST_PATH");
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() { Kill(); }
    pid_t Pid() const { return pid_; }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = 0;
            return false;
        }
        return true;
    }
    // Waits up to seconds for the program's end; its exit status, or -1 on time-out.
    int Wait(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Running()) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return exit_;
    }
    void Kill() {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    std::string Log() const {
        std::ifstream f(log_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The seconds the program's threads have run on a processor so far, summed from
    // the scheduler's own count (exact, where the tick-based user and system times
    // charge a whole tick to a short wake-up).
    double CpuSeconds() const {
        double total = 0;
        std::error_code ec;
        for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            std::ifstream f(t.path() / "schedstat");
            double ns = 0;
            if (f >> ns) total += ns / 1e9;
        }
        return total;
    }

private:
    pid_t pid_ = -1;
    int exit_ = -1;
    std::string log_;
};

// Waits until a window whose title contains name is visible; its id, or "" after seconds.
inline std::string WaitForWindow(const XServer& x, const std::string& name, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        std::string out;
        if (x.Xdo({"search", "--onlyvisible", "--name", name}, &out) && !out.empty()) return out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// The geometry of a window: its position and size on the screen.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
inline Rect WindowRect(const XServer& x, const std::string& id) {
    Rect r;
    std::string out;
    if (!x.Xdo({"getwindowgeometry", "--shell", id}, &out)) return r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        int v = std::atoi(line.c_str() + eq + 1);
        std::string k = line.substr(0, eq);
        if (k == "X") r.x = v;
        if (k == "Y") r.y = v;
        if (k == "WIDTH") r.w = v;
        if (k == "HEIGHT") r.h = v;
    }
    return r;
}

}  // namespace journey
