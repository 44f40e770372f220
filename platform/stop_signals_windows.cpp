// Stop signals on Windows: the C runtime's SIGINT (Ctrl+C, run on a thread of
// the console's) and SIGTERM, and a timer thread as the fallback.
#include "platform/stop_signals.hpp"

#include <csignal>

#include <windows.h>

namespace tavrik::platform {

namespace {

StopHandler g_handler = nullptr;
volatile LONG g_first_signal = 0;
volatile LONG g_disarmed = 0;

// What a console program stopped by Ctrl+C exits with.
constexpr UINT CONTROL_C_EXIT = 0xC000013AU;

DWORD WINAPI fallback(LPVOID) {
  Sleep(1000);
  if (g_disarmed == 0) ExitProcess(CONTROL_C_EXIT);
  return 0;
}

extern "C" void platform_on_stop_signal(int signal_number) {
  // The runtime resets the action before calling the handler.
  std::signal(signal_number, platform_on_stop_signal);
  if (InterlockedCompareExchange(&g_first_signal, signal_number, 0) != 0) {
    ExitProcess(CONTROL_C_EXIT);  // asked twice: at once
  }
  if (g_handler != nullptr) g_handler(signal_number);
  const HANDLE t = CreateThread(nullptr, 0, fallback, nullptr, 0, nullptr);
  if (t != nullptr) CloseHandle(t);
}

}  // namespace

void stop_signals_install(StopHandler handler) {
  g_handler = handler;
  std::signal(SIGINT, platform_on_stop_signal);
  std::signal(SIGTERM, platform_on_stop_signal);
}

void stop_signals_keep_out() {}

void stop_signals_disarm() { InterlockedExchange(&g_disarmed, 1); }

}  // namespace tavrik::platform
