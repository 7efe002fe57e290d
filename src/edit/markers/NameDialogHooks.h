// The name dialogs that the range and marker lists ask the view for.
#pragma once

#include <string>

struct NameDialogHooks {
    // The marker name dialog: `name` in and out; useRecord in and out (-1: the box
    // "Use Record Position" hidden, else its state). Empty: cancelled.
    bool (*askMarkerName)(std::string& name, int* useRecord) = nullptr;
    // The range name dialog: the name typed. Empty: cancelled.
    bool (*askRangeName)(std::string& name) = nullptr;
};
NameDialogHooks& GetNameDialogHooks();
