// An optional joystick: the first attached game controller (SDL2), or a fake
// device that tests install. Axes report positions in ranges the caller sets;
// without a device the callers work with the mouse alone.
#pragma once

#include <cstdint>
#include <memory>

namespace plat::win {

enum class JoystickAxis { X, Y, Z, RotZ };

struct JoystickState {
    int32_t x = 0, y = 0;
    bool button0 = false;
};

enum class JoystickRead { Ok, InputLost, Failed };

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;
    virtual bool SetRange(JoystickAxis axis, int32_t minimum, int32_t maximum) = 0;
    virtual bool Acquire() = 0;
    virtual bool Unacquire() = 0;
    virtual JoystickRead Read(JoystickState* out) = 0;
};

// The fake device of tests: the state is whatever the test sets, in the set ranges
// (x and y given as fractions 0..1 of their ranges).
class FakeJoystick {
public:
    double x = 0.5, y = 0.5;
    bool button0 = false;
    bool lost = false;   // the next read reports lost input once
    bool acquired = false;
    int32_t range[4][2] = {{0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}};
};

// Installs a fake device (null removes it); while installed it is the only joystick.
void SetFakeJoystick(FakeJoystick* fake);
// Opens the first attached joystick; null when none is attached.
std::unique_ptr<JoystickDevice> OpenFirstJoystick();

}  // namespace plat::win
