#pragma once

// Loads the HEIF module (libheif, the codecs it pulls in, and the code that uses them) the
// first time a HEIF file is sized or decoded, so a program that never meets one never
// loads them.

#include <string>

#include "formats/heif/libheif/heif_module_table.h"

namespace formats::heif {

// Where the module is looked for: the one file quorvex-heif.so in the programs' module
// folder (platform/loadable_module.h), never from the environment or the working directory.
std::string heifModulePath();

// The module's table, loaded on first use and kept for the program's life. Fails with
// "HEIF support is not installed (<path>: <why>)" when the module cannot be loaded, lacks
// its table or is of another build.
const HeifModuleTable& heifModule();

}  // namespace formats::heif
