// Provokes a refused engine lock: while a ListLockCycle lives, another thread holds
// ListAccess and waits for PageAccess, which the constructing thread holds, so that
// thread's wait for ListAccess could never end and is refused. RefusalBoxes catches
// the boxes shown meanwhile.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"
#include "TestSupport.h"

namespace qortest {

struct RefusalBoxes {
    RefusalBoxes() {
        AppHooks& h = GetAppHooks();
        saved = h.showMessageBox;
        h.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            std::lock_guard<std::mutex> lock(m);
            texts.push_back(text);
            return 1;
        };
    }
    ~RefusalBoxes() { GetAppHooks().showMessageBox = saved; }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(m);
        return texts;
    }
    std::function<int(const std::string&, uint32_t, uint32_t)> saved;
    std::mutex m;
    std::vector<std::string> texts;
};

class ListLockCycle {
public:
    ListLockCycle() : page_(std::make_unique<PageAccess>(1)) {
        other_.Start([this] {
            ListAccess list(1);
            holds_.Set();
            PageAccess page(1);  // waits for the constructing thread
        });
        holds_.Wait();
        while (__atomic_load_n(&GetEngineLockState(kPageAccess).Waiting, __ATOMIC_SEQ_CST) < 1) plat::os::Sleep(0);
    }
    ~ListLockCycle() {
        page_.reset();
        other_.Join();
    }
    uint32_t Holder() const { return other_.Id(); }

private:
    std::unique_ptr<PageAccess> page_;
    plat::os::Event holds_;
    plat::os::Thread other_;
};

// Starts a refusal from inside an operation (a hook it calls on its own thread, not
// under ListAccess) and ends it once the refusal has been shown, as a real cycle ends
// when the refused thread gives up what the holder waits for: what the operation
// then does to clean up gets the lock. Install after RefusalBoxes.
class RefusalShownOnce {
public:
    RefusalShownOnce() : show_(GetAppHooks().showMessageBox) {
        Current() = this;
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t type, uint32_t flags) {
            const int r = show_(text, type, flags);
            cycle_.reset();
            return r;
        };
    }
    ~RefusalShownOnce() {
        GetAppHooks().showMessageBox = show_;
        cycle_.reset();
        Current() = nullptr;
    }
    // Called from the operation's hook: starts the cycle the first time.
    static void Start() {
        RefusalShownOnce* r = Current();
        if (r && !r->cycle_ && !r->started_) {
            r->started_ = true;
            r->cycle_ = std::make_unique<ListLockCycle>();
            r->holder_ = r->cycle_->Holder();
        }
    }
    bool Started() const { return started_; }
    bool Ended() const { return started_ && !cycle_; }
    uint32_t Holder() const { return holder_; }

private:
    static RefusalShownOnce*& Current() {
        static RefusalShownOnce* current = nullptr;
        return current;
    }
    std::function<int(const std::string&, uint32_t, uint32_t)> show_;
    std::unique_ptr<ListLockCycle> cycle_;
    bool started_ = false;
    uint32_t holder_ = 0;
};

// Runs `op` while the list lock cannot be had and answers what it answered; the
// refusal is counted once, written to the log with the lock and its holder (and, with
// `namesWait`, what the holder waits for) and shown in one box.
inline int RefusedOnce(const std::function<int()>& op, bool namesWait = false) {
    const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
    CrashLogCapture log;
    RefusalBoxes boxes;
    int answer;
    uint32_t holder;
    {
        ListLockCycle cycle;
        holder = cycle.Holder();
        answer = op();
    }
    EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos) << logged;
    EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
    if (namesWait) EXPECT_NE(logged.find("which waits for PageAccess"), std::string::npos) << logged;
    EXPECT_EQ(boxes.Texts().size(), 1u);
    return answer;
}

}  // namespace qortest
