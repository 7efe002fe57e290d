// A private JACK server for the tests of the low-latency driver: jackd with the
// dummy backend under a server name of its own, found through JACK_DEFAULT_SERVER
// by every client of the test process; and a recording client that captures what
// other clients' output ports play, counting xruns.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qortest {

class JackTestServer {
public:
    // Starts jackd (non-realtime, dummy backend) and waits until a client can open,
    // polling for at most `waitMs`. Running() tells whether it came up. Without
    // real-time scheduling short periods wake late and count as xruns; 1024 frames
    // keep them rare.
    explicit JackTestServer(int32_t rate = 48000, int32_t period = 1024, int waitMs = 10000) {
        name_ = "qortest" + std::to_string(getpid());
        const std::string r = std::to_string(rate), p = std::to_string(period);
        std::vector<std::string> args = {"jackd", "--no-realtime", "--name", name_, "-d", "dummy",
                                         "-r", r, "-p", p, "-C", "2", "-P", "2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "jackd", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // Connection attempts before the server is up would print their failures.
        jack_set_error_function([](const char*) {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {  // the server gave up
                pid_ = -1;
                return;
            }
            jack_status_t st{};
            if (jack_client_t* c = jack_client_open("qorprobe", JackNoStartServer, &st)) {
                jack_client_close(c);
                running_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~JackTestServer() {
        unsetenv("JACK_DEFAULT_SERVER");
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        // jackd ends on SIGTERM; a server that does not within 5 s is killed.
        for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    bool Running() const { return running_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    bool running_ = false;
};

// A client with two input ports that records what reaches them (interleaved float
// frames) and counts the server's xruns.
class JackRecorder {
public:
    JackRecorder() {
        jack_status_t st{};
        client_ = jack_client_open("qorrecorder", JackNoStartServer, &st);
        if (!client_) return;
        in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackRecorder::Process, this);
        jack_set_xrun_callback(client_, &JackRecorder::Xrun, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackRecorder() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool Ok() const { return client_ != nullptr; }
    // Connects the output ports "client:out_1" and "client:out_2" to the recorder.
    bool Connect(const std::string& client) {
        return jack_connect(client_, (client + ":out_1").c_str(), "qorrecorder:in_1") == 0 &&
               jack_connect(client_, (client + ":out_2").c_str(), "qorrecorder:in_2") == 0;
    }
    void Start() {
        std::lock_guard<std::mutex> g(m_);
        frames_.clear();
        recording_ = true;
    }
    std::vector<float> Stop() {
        std::lock_guard<std::mutex> g(m_);
        recording_ = false;
        return frames_;
    }
    int Xruns() const { return xruns_.load(); }

private:
    static int Process(jack_nframes_t n, void* arg) {
        auto* self = static_cast<JackRecorder*>(arg);
        auto* l = static_cast<const float*>(jack_port_get_buffer(self->in_[0], n));
        auto* r = static_cast<const float*>(jack_port_get_buffer(self->in_[1], n));
        std::lock_guard<std::mutex> g(self->m_);
        if (!self->recording_) return 0;
        for (jack_nframes_t i = 0; i < n; ++i) {
            self->frames_.push_back(l[i]);
            self->frames_.push_back(r[i]);
        }
        return 0;
    }
    static int Xrun(void* arg) {
        ++static_cast<JackRecorder*>(arg)->xruns_;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::mutex m_;
    bool recording_ = false;
    std::vector<float> frames_;
    std::atomic<int> xruns_{0};
};

}  // namespace qortest
