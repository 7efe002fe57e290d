// Strings keyed by a 16-bit number (unique, never 0), kept in a circular list
// around a sentinel: from the sentinel forwards the keys descend, so walking
// with First/Next runs in ascending key order. The CD project code keeps the
// lines of a TOC text file in it keyed by line number.
#pragma once

#include <cstdint>
#include <string>

class KeyedStringList {
public:
    struct Entry {
        std::string text;
        Entry* next;
        Entry* prev;
        uint32_t key;
    };

    KeyedStringList();
    ~KeyedStringList();
    KeyedStringList(const KeyedStringList&) = delete;
    KeyedStringList& operator=(const KeyedStringList&) = delete;

    // 1 a new entry, 0 for key 0 or when an existing entry's text was replaced.
    int Set(const std::string& text, uint16_t key);
    Entry* Find(uint16_t key);
    // 1 removed, 0 not found. A cursor on the entry moves to its next entry.
    int Remove(uint16_t key);
    Entry* First();
    Entry* Next();
    void Clear();
    int Count() const { return count_; }
    Entry* Cursor() const { return cursor_; }

private:
    Entry sentinel_;
    Entry* cursor_ = nullptr;
    int count_ = 0;
};
