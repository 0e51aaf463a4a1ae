#pragma once

// Loads a module of the program (a shared library built with it, holding code whose own
// libraries are too costly to load at every start) the first time it is needed, and keeps
// it for the program's life. Each module exports one function giving one table, whose
// first member is its version.

#include <cstdint>
#include <string>

namespace platform {

struct ModuleInfo {
    const char* support;    // what it brings, as a message names it: "Video", "HEIF"
    const char* fileName;   // "quorvex-video.so"
    const char* symbol;     // its one exported function
    std::uint32_t version;  // the table's version this program was built with
};

// Where a module is looked for: the file in the folder the build puts at a fixed place
// relative to the running program's own folder (from /proc/self/exe): the library folder
// of an install beside its programs (<prefix>/<libdir>/quorvex, so a prefix moved whole
// still works), mirrored in the build tree for the programs one folder below its top.
// Never from the environment or the working directory. Empty when the program's own file
// cannot be found.
std::string modulePath(const ModuleInfo& module);

// The module at path opened (never closed: what it hands out keeps pointing into it) and
// the address of its exported function. Fails as loadModule does.
void* moduleFunctionAt(const ModuleInfo& module, const std::string& path);

// Fails unless the table the function gave carries the program's version (version: the
// table's first member, null for no table).
void checkModuleVersion(const ModuleInfo& module, const std::string& path, const std::uint32_t* version);

// The table of the module found at modulePath, checked. Fails with "<support> support is
// not installed (<path>: <why>)" when the module is missing, is no library for this
// machine, lacks the function or gives another version's table.
template <typename Table>
const Table& loadModule(const ModuleInfo& module, const std::string& path) {
    using TableFunction = const Table* (*)();
    const Table* table = reinterpret_cast<TableFunction>(moduleFunctionAt(module, path))();
    checkModuleVersion(module, path, table != nullptr ? &table->version : nullptr);
    return *table;
}

template <typename Table>
const Table& loadModule(const ModuleInfo& module) {
    return loadModule<Table>(module, modulePath(module));
}

}  // namespace platform
