// The optional joystick: SDL2's first joystick, or the fake device of tests.
#include "platform/win/backend/Joystick.h"

#include <SDL.h>

#include <cmath>

#include "platform/win/backend/SdlApi.h"

namespace plat::win {

namespace {

// Offers one joystick through JoystickDevice, backed by SDL or by the fake that SetFakeJoystick
// installs. Callers open it, set axis ranges, acquire it and then read; both devices fail reads
// until acquired and map axes into the set ranges. The fake is borrowed, not owned, so it must
// outlive any device opened from it.
FakeJoystick* g_fake = nullptr;

// Maps 0..1 onto r[0]..r[1] with rounding: 0.5 in -100..100 gives 0, and 0.5 in 0..65535 gives
// 32768.
int32_t Scale(double fraction, const int32_t r[2]) {
    return r[0] + static_cast<int32_t>(std::lround(fraction * (r[1] - r[0])));
}

class FakeDevice : public JoystickDevice {
public:
    explicit FakeDevice(FakeJoystick* f) : f_(f) {}
    bool SetRange(JoystickAxis axis, int32_t minimum, int32_t maximum) override {
        f_->range[static_cast<int>(axis)][0] = minimum;
        f_->range[static_cast<int>(axis)][1] = maximum;
        return true;
    }
    bool Acquire() override { return f_->acquired = true; }
    bool Unacquire() override {
        f_->acquired = false;
        return true;
    }
    JoystickRead Read(JoystickState* out) override {
        if (!f_->acquired) return JoystickRead::Failed;
        // The loss is reported once and also drops the acquisition, so later reads return Failed
        // until Acquire is called again.
        if (f_->lost) {
            f_->lost = false;
            f_->acquired = false;
            return JoystickRead::InputLost;
        }
        out->x = Scale(f_->x, f_->range[0]);
        out->y = Scale(f_->y, f_->range[1]);
        out->button0 = f_->button0;
        return JoystickRead::Ok;
    }

private:
    FakeJoystick* f_;
};

class SdlDevice : public JoystickDevice {
public:
    explicit SdlDevice(SDL_Joystick* j) : j_(j) {}
    // The device is closed before its subsystem is released; the release balances the
    // SDL_InitSubSystem call in OpenFirstJoystick.
    ~SdlDevice() override {
        SDL_JoystickClose(j_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    bool SetRange(JoystickAxis axis, int32_t minimum, int32_t maximum) override {
        range_[static_cast<int>(axis)][0] = minimum;
        range_[static_cast<int>(axis)][1] = maximum;
        return true;
    }
    bool Acquire() override { return acquired_ = true; }
    bool Unacquire() override {
        acquired_ = false;
        return true;
    }
    JoystickRead Read(JoystickState* out) override {
        if (!acquired_) return JoystickRead::Failed;
        if (!SDL_JoystickGetAttached(j_)) return JoystickRead::Failed;
        SDL_JoystickUpdate();
        // Shifts SDL's signed range to a fraction: -32768 gives 0.0 and 32767 gives 1.0.
        auto axis = [&](int i) { return (SDL_JoystickGetAxis(j_, i) + 32768) / 65535.0; };
        out->x = Scale(axis(0), range_[0]);
        out->y = Scale(axis(1), range_[1]);
        out->button0 = SDL_JoystickGetButton(j_, 0) != 0;
        return JoystickRead::Ok;
    }

private:
    SDL_Joystick* j_;
    bool acquired_ = false;
    int32_t range_[4][2] = {{0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}};
};

}  // namespace

void SetFakeJoystick(FakeJoystick* fake) { g_fake = fake; }

std::unique_ptr<JoystickDevice> OpenFirstJoystick() {
    if (g_fake) return std::make_unique<FakeDevice>(g_fake);
    // LoadSdl has to come first, because the SDL calls go through pointers that are null until it
    // succeeds.
    if (!sdl::LoadSdl() || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
    // A joystick that fails to open is skipped. On success the subsystem stays initialised, and
    // SdlDevice takes over releasing it.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) return std::make_unique<SdlDevice>(j);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return nullptr;
}

}  // namespace plat::win
