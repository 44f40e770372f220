// Stopping on request: the signals that ask a run to end (SIGINT, SIGTERM),
// and a fallback that ends the process by the same signal when the run does
// not finish within a second of the request.
//
// The tool's handler only records the request; the work then ends at its next
// look. A handler installed here does not restart interrupted system calls, so
// a thread blocked in a read, a write or an open returns with EINTR and can
// look. A thread that cannot (a worker blocked in opening a pipe that nobody
// reads) is covered by the fallback: one second after the first request the
// process is ended by that signal, as it would have been without a handler. A
// second request ends it at once.
//
// Threads: stop_signals_install once, from the main thread, before other
// threads start; stop_signals_keep_out in each other thread at its start, so
// the requests reach the main thread, whose blocking calls they interrupt.
#pragma once

namespace tavrik::platform {

using StopHandler = void (*)(int signal_number);

// Installs `handler` for SIGINT and SIGTERM (without restarting interrupted
// calls) and arms the fallback on the first of them; ignores SIGPIPE, so a
// write to a pipe whose reader is gone fails with EPIPE, and SIGXFSZ, so a
// write past the file size limit fails with EFBIG. The handler must be safe
// to run in a signal handler.
void stop_signals_install(StopHandler handler);

// Keeps the stop signals (and the fallback's timer) away from the calling
// thread. Nothing on Windows, where a console's control events (Ctrl+C,
// Ctrl+Break, the window closed) run the handler on a thread of their own.
void stop_signals_keep_out();

// Cancels the fallback: the caller is about to end the process itself.
void stop_signals_disarm();

// Ends the process as the stop request would have without a handler: by the
// signal itself on POSIX (so the parent sees it killed by it), with
// STATUS_CONTROL_C_EXIT on Windows. The fallback is cancelled first.
[[noreturn]] void stop_signals_end(int signal_number);

}  // namespace tavrik::platform
