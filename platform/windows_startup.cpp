// Start-up of the Windows tool: the mingw-w64 runtime splits the command line
// and, with this switch on, replaces every unquoted word holding * or ? by the
// names of the matching files (a pattern matching nothing is passed as it
// is), before main runs. Linked into the executable only.
extern "C" {
int _dowildcard = -1;
}
