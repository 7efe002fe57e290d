// CZLList: the effect framework's doubly linked list of pointers with its own
// recursive critical section, a remembered current position and a stack of saved
// positions for nested walks. The list never owns what its nodes point to.
#pragma once

#include <cstdint>
#include <new>

#include "platform/os/Sync.h"

// One node of a list ring. A head node points to itself in all three fields; in a
// list head the data field holds the list's current position.
class CZLListElem {
public:
    CZLListElem() : prev(this), next(this), data(this) {}
    CZLListElem(CZLListElem* pred, void* d) : prev(this), next(this), data(d) {
        if (pred) {
            prev = pred;
            next = pred->next;
            pred->next->prev = this;
            pred->next = this;
        }
    }
    virtual ~CZLListElem() {
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
        data = nullptr;
    }
    CZLListElem(const CZLListElem&) = delete;
    CZLListElem& operator=(const CZLListElem&) = delete;

    void* GetData() const { return data; }
    void* SetData(void* d) {
        void* old = data;
        data = d;
        return old;
    }
    CZLListElem* Next() const { return next == this ? nullptr : next; }
    CZLListElem* Prev() const { return prev == this ? nullptr : prev; }

    CZLListElem* prev;
    CZLListElem* next;
    void* data;
};

// A list of T pointers. Every operation takes the list's critical section for its
// own work; PushIterator keeps it entered until the matching PopIterator.
template <class T>
class CZLList {
public:
    CZLList() = default;
    virtual ~CZLList() {
        // Nodes still linked are dropped from the ring without touching their data.
        while (head_.next != &head_) delete head_.next;
        while (stack_.next != &stack_) delete stack_.next;
    }
    CZLList(const CZLList&) = delete;
    CZLList& operator=(const CZLList&) = delete;

    // Appends after the last node; false when no node could be had.
    bool Append(T* item) {
        plat::os::CsLock g(cs_);
        auto* n = new (std::nothrow) CZLListElem(head_.prev, item);
        if (!n) return false;
        ++count_;
        return true;
    }

    // Inserts after the current position (at the front when that is the head).
    bool InsertAfterCurrent(T* item) {
        plat::os::CsLock g(cs_);
        auto* n = new (std::nothrow) CZLListElem(Current(), item);
        if (!n) return false;
        ++count_;
        return true;
    }

    T* GetFirst() {
        plat::os::CsLock g(cs_);
        if (head_.next == &head_) return nullptr;
        head_.data = head_.next;
        return static_cast<T*>(head_.next->data);
    }

    T* GetNext() {
        plat::os::CsLock g(cs_);
        CZLListElem* cur = Current();
        CZLListElem* nx = cur->next;
        if (cur == &head_ || nx == &head_ || nx == cur) return nullptr;
        head_.data = nx;
        return static_cast<T*>(nx->data);
    }

    // Takes the current node out; the previous node (or the first) becomes current.
    T* RemoveCurrent() {
        plat::os::CsLock g(cs_);
        CZLListElem* cur = Current();
        if (cur == &head_) return nullptr;
        CZLListElem* pv = cur->prev;
        T* item = static_cast<T*>(cur->data);
        delete cur;
        --count_;
        head_.data = (pv == &head_) ? head_.next : pv;
        return item;
    }

    T* RemoveLast() {
        plat::os::CsLock g(cs_);
        CZLListElem* last = head_.prev;
        if (last == &head_) return nullptr;
        const bool moveCursor = Current() == &head_ || Current() == last;
        T* item = static_cast<T*>(last->data);
        delete last;
        --count_;
        if (moveCursor) head_.data = head_.prev;
        return item;
    }

    int32_t Count() const { return count_; }

    void PushIterator() {
        if (lockWhileIterating_) cs_.Enter();
        plat::os::CsLock g(cs_);
        if (new (std::nothrow) CZLListElem(stack_.prev, Current())) ++depth_;
        else if (lockWhileIterating_) ++lostPushes_;
    }

    void PopIterator() {
        {
            plat::os::CsLock g(cs_);
            if (lostPushes_ > 0) {
                --lostPushes_;
            } else if (stack_.prev != &stack_ && depth_ > 0) {
                CZLListElem* saved = stack_.prev;
                auto* pos = static_cast<CZLListElem*>(saved->data);
                if (pos == &head_ || Contains(pos)) head_.data = pos;
                delete saved;
                --depth_;
            }
        }
        if (lockWhileIterating_) cs_.Leave();
    }

    int32_t IteratorDepth() const { return depth_; }

private:
    CZLListElem* Current() { return static_cast<CZLListElem*>(head_.data); }
    bool Contains(const CZLListElem* n) const {
        for (const CZLListElem* e = head_.next; e != &head_; e = e->next)
            if (e == n) return true;
        return false;
    }

    CZLListElem head_;
    int32_t count_ = 0;
    uint8_t lockWhileIterating_ = 1;
    CZLListElem stack_;
    int32_t depth_ = 0;
    int32_t lostPushes_ = 0;  // pushes whose saved-position node could not be had
    plat::os::CriticalSection cs_;
};
