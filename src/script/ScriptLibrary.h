// ScriptLibrary: the catalogue of ScriptDesignOps, the program's library for scripts: every
// function under its registered name with its parameter list, and the code behind it. The
// script host registers each entry on the library table; ScriptCall converts the arguments
// by the parameter list before the code runs.
#pragma once

#include "ScriptCall.h"

#include <span>
#include <vector>

namespace norvane {

struct LibraryEntry
{
    const char *name;
    const char *params; // as registered: "Address: string; Value: Double"; "" for none
    void (*run)(ScriptCall &call);
};

struct ScriptLibrary
{
    static std::span<const LibraryEntry> entries();
    // The parameter list of entry `index`, parsed once.
    static const std::vector<ScriptCall::Param> &params(int index);
    // The Lua source of the BasicStrings module.
    static const char *basicStrings();
};

} // namespace norvane
