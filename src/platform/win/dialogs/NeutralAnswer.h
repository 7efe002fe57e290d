// The answer of a message box that nobody can answer (an unattended run).
#pragma once

#include "platform/win/windows/Messages.h"

namespace plat::win {

// The answer that changes nothing: OK, else Cancel, No or Abort, whichever the box offers.
constexpr int NeutralBoxAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        case MB_ABORTRETRYIGNORE: return IDABORT;
        default: return IDOK;
    }
}

}  // namespace plat::win
