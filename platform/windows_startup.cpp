// Start-up of the Windows tool. The C runtime's own wildcard expansion stays
// off: it would work on the ANSI form of the arguments, which cannot hold
// every file name, and Wine's runtime expands quoted patterns as well. The
// tool takes its arguments from the wide command line instead
// (platform::MainArguments), splitting and expanding them itself. Linked into
// the executable only.
extern "C" {
int _dowildcard = 0;
}
