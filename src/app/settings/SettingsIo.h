// One key at a time in both directions: the loader reads a key with its form and
// default, the saver writes it when it differs from the value it had at the load (or
// always, for the keys written at every save). Every call goes to one file: the
// settings file, or the other ini file the caller names.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "app/shell/Qor4App.h"

namespace settings_io {

enum KeyFlag : unsigned {
    kReadOnly = 1,  // read at the load, never written
    kAlways = 2,    // written at every save
    kBool = 4,      // a byte stored as 0 or 1
};

inline int32_t Count(const std::function<int32_t()>& f) { return f ? f() : 0; }

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads or writes one key at a time. In load mode `old` is ignored. `file` null means
// the settings file.
class Io {
public:
    Io(bool load, CQor4App& app, const char* file = nullptr) : load(load), app_(app), file_(file) {}
    const bool load;
    CQor4App& App() { return app_; }
    const char* File() const { return file_; }

    // int: the platform's decimal reader, written "%ld".
    void Int(const char* sec, const char* key, int32_t& v, const int32_t& old, int32_t def, unsigned fl = 0) {
        if (load)
            v = app_.GetProfileInt(sec, key, def, file_);
        else if (Wanted(fl, v != old))
            app_.WriteProfileIntEx(sec, key, v, file_);
    }
    void Int(const char* sec, const char* key, uint32_t& v, const uint32_t& old, uint32_t def, unsigned fl = 0) {
        if (load)
            v = static_cast<uint32_t>(app_.GetProfileInt(sec, key, static_cast<int32_t>(def), file_));
        else if (Wanted(fl, v != old))
            app_.WriteProfileIntEx(sec, key, static_cast<int32_t>(v), file_);
    }
    // int stored in a 16-bit field.
    void Short(const char* sec, const char* key, int16_t& v, const int16_t& old, int32_t def, unsigned fl = 0) {
        if (load)
            v = static_cast<int16_t>(app_.GetProfileInt(sec, key, def, file_));
        else if (Wanted(fl, v != old))
            app_.WriteProfileIntEx(sec, key, v, file_);
    }
    // int text: read as text with the default formatted "%ld", parsed "%ld".
    void IntText(const char* sec, const char* key, int32_t& v, const int32_t& old, int32_t def, unsigned fl = 0) {
        if (load)
            v = app_.GetProfileIntEx(sec, key, def, file_);
        else if (Wanted(fl, v != old))
            app_.WriteProfileIntEx(sec, key, v, file_);
    }
    void IntText(const char* sec, const char* key, uint32_t& v, const uint32_t& old, uint32_t def, unsigned fl = 0) {
        int32_t i = static_cast<int32_t>(v);
        const int32_t oldI = static_cast<int32_t>(old);
        IntText(sec, key, i, oldI, static_cast<int32_t>(def), fl);
        v = static_cast<uint32_t>(i);
    }
    // A string key parsed with "%ld" (a text that is no number gives the default).
    void LongString(const char* sec, const char* key, int32_t& v, const int32_t& old, const char* def,
                    unsigned fl = 0) {
        if (load) {
            int32_t n = 0;
            if (ScanProfileLong(app_.GetProfileString(sec, key, def, file_), n) || ScanProfileLong(def, n)) v = n;
        } else if (Wanted(fl, v != old)) {
            app_.WriteProfileStringEx(sec, key, FormatProfileLong(v).c_str(), file_);
        }
    }
    // real: GetProfileDouble / WriteProfileDouble ("%lf").
    void Real(const char* sec, const char* key, float& v, const float& old, double def, unsigned fl = 0) {
        if (load)
            v = static_cast<float>(ReadDouble(sec, key, def));
        else if (Wanted(fl, !SameBits(v, old)))
            app_.WriteProfileStringEx(sec, key, FormatProfileDouble(v).c_str(), file_);
    }
    void Real(const char* sec, const char* key, double& v, const double& old, double def, unsigned fl = 0) {
        if (load)
            v = ReadDouble(sec, key, def);
        else if (Wanted(fl, !SameBits(v, old)))
            app_.WriteProfileStringEx(sec, key, FormatProfileDouble(v).c_str(), file_);
    }
    // real text: a string parsed as a real (a text that is no number gives the default),
    // written with six decimals ("%f" and "%lf" give the same text).
    template <class T>
    void RealText(const char* sec, const char* key, T& v, const T& old, const char* def, unsigned fl = 0) {
        if (load) {
            double d = 0;
            if (ScanProfileDouble(app_.GetProfileString(sec, key, def, file_), d) || ScanProfileDouble(def, d))
                v = static_cast<T>(d);
        } else if (Wanted(fl, !SameBits(v, old))) {
            app_.WriteProfileStringEx(sec, key, FormatProfileDouble(v).c_str(), file_);
        }
    }
    // string with a length limit (longer texts are cut); compared over that length.
    void String(const char* sec, const char* key, std::string& v, const std::string& old, const char* def,
                size_t maxLen, unsigned fl = 0) {
        if (load) {
            v = app_.GetProfileString(sec, key, def, file_);
            if (v.size() > maxLen) v.resize(maxLen);
        } else if (Wanted(fl, v.compare(0, maxLen, old, 0, maxLen) != 0)) {
            std::string text = v.substr(0, maxLen);
            app_.WriteProfileStringEx(sec, key, text.c_str(), file_);
        }
    }
    // int stored in a byte field.
    void Byte(const char* sec, const char* key, uint8_t& v, const uint8_t& old, int32_t def, unsigned fl = 0) {
        if (load) {
            int32_t n = app_.GetProfileInt(sec, key, def, file_);
            v = (fl & kBool) ? (n != 0) : static_cast<uint8_t>(n);
        } else if (Wanted(fl, v != old)) {
            app_.WriteProfileIntEx(sec, key, v, file_);
        }
    }

    static bool Wanted(unsigned fl, bool changed) { return !(fl & kReadOnly) && (changed || (fl & kAlways)); }

private:
    double ReadDouble(const char* sec, const char* key, double def) {
        if (!file_) return app_.GetProfileDouble(sec, key, def);
        std::string text = app_.GetProfileString(sec, key, FormatProfileDouble(def).c_str(), file_);
        double v = 0;
        return ScanProfileDouble(text, v) ? v : def;
    }
    CQor4App& app_;
    const char* file_;
};

}  // namespace settings_io
