#include "platform/loadable_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "platform/error.h"

#ifndef QUORVEX_MODULE_FROM_PROGRAM_DIR
#error "QUORVEX_MODULE_FROM_PROGRAM_DIR: the modules' folder relative to the program's, set by the build"
#endif

namespace platform {
namespace {

[[noreturn]] void failNotInstalled(const ModuleInfo& module, const std::string& why) {
    throw Error(std::string(module.support) + " support is not installed (" + why + ")");
}

// The loader's words name the file it could not open; where they do not, the path comes first.
std::string withPath(const std::string& path, const char* why) {
    const std::string words = why != nullptr ? why : "cannot be loaded";
    return words.rfind(path, 0) == 0 ? words : path + ": " + words;
}

}  // namespace

std::string modulePath(const ModuleInfo& module) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return {};
    // A program file replaced while it runs reads as "FILE (deleted)": its folder is still the program's.
    return (program.parent_path() / QUORVEX_MODULE_FROM_PROGRAM_DIR / module.fileName).lexically_normal().string();
}

void* moduleFunctionAt(const ModuleInfo& module, const std::string& path) {
    if (path.empty()) failNotInstalled(module, "the program's own file cannot be found");
    // RTLD_LOCAL: the module's libraries stay its own; RTLD_NOW: a missing one fails here, not mid-decode.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) failNotInstalled(module, withPath(path, ::dlerror()));
    void* function = ::dlsym(library, module.symbol);
    if (function == nullptr) failNotInstalled(module, path + ": no " + module.symbol);
    return function;
}

void checkModuleVersion(const ModuleInfo& module, const std::string& path, const std::uint32_t* version) {
    if (version != nullptr && *version == module.version) return;
    failNotInstalled(module, path + ": version " + (version != nullptr ? std::to_string(*version) : std::string("none")) +
                                 ", this program needs " + std::to_string(module.version));
}

}  // namespace platform
