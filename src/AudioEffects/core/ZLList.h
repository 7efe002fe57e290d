// CZLList: the effect framework's doubly linked list of pointers with its own
// recursive critical section, a remembered current position and a stack of saved
// positions for nested walks. The list never owns what its nodes point to.
#pragma once

#include <cstdint>
#include <new>

#include "platform/os/threads/Sync.h"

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
        while (spare_.next != &spare_) delete spare_.next;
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

    // The item at the current position; none on the head.
    T* GetCurrent() {
        plat::os::CsLock g(cs_);
        CZLListElem* cur = Current();
        return cur == &head_ ? nullptr : static_cast<T*>(cur->data);
    }

    // Steps back once; none (and the head becomes current) before the first node.
    T* GetPrev() {
        plat::os::CsLock g(cs_);
        CZLListElem* cur = Current();
        if (cur == &head_) return nullptr;
        head_.data = cur->prev;
        return cur->prev == &head_ ? nullptr : static_cast<T*>(cur->prev->data);
    }

    T* GetLast() {
        plat::os::CsLock g(cs_);
        if (head_.prev == &head_) return nullptr;
        head_.data = head_.prev;
        return static_cast<T*>(head_.prev->data);
    }

    // Makes the head current, so that InsertAfterCurrent puts an item first.
    void SeekHead() {
        plat::os::CsLock g(cs_);
        head_.data = &head_;
    }

    // Makes the first node holding `item` current; false (position unchanged) when
    // no node holds it.
    bool Seek(const T* item) {
        plat::os::CsLock g(cs_);
        for (CZLListElem* e = head_.next; e != &head_; e = e->next)
            if (e->data == item) {
                head_.data = e;
                return true;
            }
        return false;
    }

    // Exchanges the item of the current node; none on the head.
    T* SetCurrentData(T* item) {
        plat::os::CsLock g(cs_);
        CZLListElem* cur = Current();
        if (cur == &head_) return nullptr;
        return static_cast<T*>(cur->SetData(item));
    }

    // The item at position n (0-based) without moving the position; none past the end.
    T* PeekAt(int32_t n) {
        plat::os::CsLock g(cs_);
        if (n < 0) return nullptr;
        for (CZLListElem* e = head_.next; e != &head_; e = e->next)
            if (n-- == 0) return static_cast<T*>(e->data);
        return nullptr;
    }

    // The position of the first node holding `item`, -1 when none.
    int32_t IndexOf(const T* item) {
        plat::os::CsLock g(cs_);
        int32_t i = 0;
        for (CZLListElem* e = head_.next; e != &head_; e = e->next, ++i)
            if (e->data == item) return i;
        return -1;
    }

    // The items before and after the first node holding `item` (none at the ends or
    // when no node holds it); answers whether it was found.
    bool Neighbours(const T* item, T** before, T** after) {
        plat::os::CsLock g(cs_);
        if (before) *before = nullptr;
        if (after) *after = nullptr;
        for (CZLListElem* e = head_.next; e != &head_; e = e->next)
            if (e->data == item) {
                if (before && e->prev != &head_) *before = static_cast<T*>(e->prev->data);
                if (after && e->next != &head_) *after = static_cast<T*>(e->next->data);
                return true;
            }
        return false;
    }

    // Enters and leaves the list's critical section (for a multi-step read).
    void Enter() { cs_.Enter(); }
    void Leave() { cs_.Leave(); }

    void PushIterator() {
        if (lockWhileIterating_) cs_.Enter();
        plat::os::CsLock g(cs_);
        // A node given back by an earlier pop is used again: nested walks on the
        // render thread allocate nothing once the deepest nesting has been seen.
        if (spare_.next != &spare_) {
            CZLListElem* n = spare_.next;
            Unlink(n);
            n->prev = stack_.prev;
            n->next = &stack_;
            stack_.prev->next = n;
            stack_.prev = n;
            n->data = Current();
            ++depth_;
        } else if (new (std::nothrow) CZLListElem(stack_.prev, Current())) {
            ++depth_;
        } else if (lockWhileIterating_) {
            ++lostPushes_;
        }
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
                Unlink(saved);
                saved->prev = &spare_;
                saved->next = spare_.next;
                spare_.next->prev = saved;
                spare_.next = saved;
                --depth_;
            }
        }
        if (lockWhileIterating_) cs_.Leave();
    }

    int32_t IteratorDepth() const { return depth_; }

private:
    CZLListElem* Current() { return static_cast<CZLListElem*>(head_.data); }
    static void Unlink(CZLListElem* n) {
        n->prev->next = n->next;
        n->next->prev = n->prev;
    }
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
    CZLListElem spare_;       // saved-position nodes popped, kept for the next push
    plat::os::CriticalSection cs_;
};
