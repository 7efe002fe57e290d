// Busy sections around modal operations: command handlers that must not run while
// one is open return at once when GetBusyValue is not 0. And a one-word in-progress
// marker for engine code.
#pragma once

#include <cstdint>

class CBusyScope {
public:
    explicit CBusyScope(int32_t value);
    ~CBusyScope();
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    int32_t previous_;
};

// The value of the innermost open busy section, or 0.
int32_t GetBusyValue();
// A busy section opened and closed by two calls (value 1), for callers that cannot
// keep a scope object.
void BeginBusySection();
void EndBusySection();
// The number of open busy sections.
int32_t GetBusyCount();

class CFlagHolder {
public:
    CFlagHolder() : value_(1) {}
    void Clear() { value_ = 0; }
    int32_t Value() const { return value_; }

private:
    int32_t value_;
};
