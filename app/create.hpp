// Icon making: `tavrik --create OUT.ico PICTURE...` and
// `tavrik --create OUT.cur --hotspot X,Y PICTURE...`.
#pragma once

#include <string>

#include "app/options.hpp"

namespace tavrik::app {

// Loads the pictures (Options::files), makes the entries (each picture at
// its own size, or the sides of --sizes made from the picture that suits
// each best), and writes Options::create_path whole or not at all. Returns
// the exit status: 0 written; 1 a picture could not be opened or read, or
// the file could not be written (nothing is written then); 2 a usage error
// found in the pictures (one larger than 256 without --sizes, a hotspot
// outside the picture). Messages go to standard error.
int run_create(const Options& options);

// Prints "tavrik: MESSAGE" and the pointer to --help on standard error and
// returns 2.
int report_usage_error(const std::string& message);

}  // namespace tavrik::app
