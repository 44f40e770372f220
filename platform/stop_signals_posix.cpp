// Stop signals on POSIX: sigaction without SA_RESTART, and alarm() as the
// fallback's timer (both safe to use from a signal handler).
#include "platform/stop_signals.hpp"

#include <csignal>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tavrik::platform {

namespace {

StopHandler g_handler = nullptr;
volatile sig_atomic_t g_first_signal = 0;

// Ends the process by the signal, as the default action does.
void end_by(int signal_number) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal_number, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

extern "C" void platform_on_stop_signal(int signal_number) {
  if (g_first_signal != 0) {
    end_by(signal_number);  // asked twice: at once
    return;
  }
  g_first_signal = signal_number;
  if (g_handler != nullptr) g_handler(signal_number);
  alarm(1);
}

extern "C" void platform_on_fallback_timer(int) {
  if (g_first_signal != 0) end_by(g_first_signal);
}

void set_action(int signal_number, void (*action)(int)) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: blocked calls return with EINTR
  sigaction(signal_number, &sa, nullptr);
}

}  // namespace

void stop_signals_install(StopHandler handler) {
  g_handler = handler;
  set_action(SIGINT, platform_on_stop_signal);
  set_action(SIGTERM, platform_on_stop_signal);
  set_action(SIGALRM, platform_on_fallback_timer);
  set_action(SIGPIPE, SIG_IGN);
  set_action(SIGXFSZ, SIG_IGN);
}

void stop_signals_keep_out() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void stop_signals_disarm() { alarm(0); }

void stop_signals_end(int signal_number) {
  alarm(0);
  end_by(signal_number);
  _exit(128 + signal_number);  // a signal that does not end the process by default
}

}  // namespace tavrik::platform
