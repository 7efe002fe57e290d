/*
 * Keeps strings sorted by key in a ring closed by a sentinel, so linking and unlinking need no
 * special case at the ends. Set and Remove look an entry up with Find; First and Next share one
 * cursor, which Remove moves off an entry it deletes.
 */
#include "engine/memory/KeyedStringList.h"

KeyedStringList::KeyedStringList() : sentinel_{std::string(), &sentinel_, &sentinel_, 0} {}

KeyedStringList::~KeyedStringList() { Clear(); }

int KeyedStringList::Set(const std::string& text, uint16_t key) {
    if (key == 0) return 0;
    if (Entry* e = Find(key)) {
        e->text = text;
        return 0;
    }
    // Passes the larger keys and inserts before the first smaller one: 5 added to 9, 3 gives 9, 5,
    // 3.
    Entry* before = sentinel_.next;
    while (before != &sentinel_ && before->key >= key) before = before->next;
    auto* e = new Entry{text, before, before->prev, key};
    before->prev->next = e;
    before->prev = e;
    ++count_;
    return 1;
}

KeyedStringList::Entry* KeyedStringList::Find(uint16_t key) {
    for (Entry* e = sentinel_.prev; e != &sentinel_; e = e->prev)
        if (e->key == key) return e;
    return nullptr;
}

int KeyedStringList::Remove(uint16_t key) {
    Entry* e = Find(key);
    if (!e) return 0;
    if (cursor_ == e) cursor_ = e->next;  // may be the sentinel: Next goes on from there
    --count_;
    e->prev->next = e->next;
    e->next->prev = e->prev;
    delete e;
    return 1;
}

KeyedStringList::Entry* KeyedStringList::First() {
    // From the sentinel, Next steps to the smallest key, or to none in an empty list.
    cursor_ = &sentinel_;
    return Next();
}

KeyedStringList::Entry* KeyedStringList::Next() {
    if (!cursor_) return nullptr;
    cursor_ = cursor_->prev == &sentinel_ ? nullptr : cursor_->prev;
    return cursor_;
}

void KeyedStringList::Clear() {
    while (sentinel_.prev != &sentinel_) {
        Entry* e = sentinel_.prev;
        e->prev->next = &sentinel_;
        sentinel_.prev = e->prev;
        delete e;
    }
    count_ = 0;
    cursor_ = nullptr;
    sentinel_.text.clear();
}
