// The "Object Name" dialog (template 121): one field of at most 127 characters for
// the name given to the selected objects.
#pragma once

#include <string>

#include "platform/win/windows/Window.h"

constexpr int kObjectNameTemplate = 121, kObjectNameEdit = 1000;

class CObjectName {
public:
    // The field starts with `start`, or with "Object" (string 21322) when it is empty.
    explicit CObjectName(std::string start = {});
    // IDOK with `name` set to the typed name, or IDCANCEL.
    int DoModal(plat::win::HWND owner);

    std::string name;
};
