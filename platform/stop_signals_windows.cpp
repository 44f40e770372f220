// Stop requests on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, the console window closed, log-off, shutdown), each delivered
// by the system on a thread of its own, and the C runtime's SIGTERM (only
// raise() sends it); a timer thread is the fallback.
#include "platform/stop_signals.hpp"

#include <csignal>

#include <windows.h>

namespace tavrik::platform {

namespace {

StopHandler g_handler = nullptr;
volatile LONG g_first_signal = 0;
volatile LONG g_disarmed = 0;

// STATUS_CONTROL_C_EXIT: what a console program ended by Ctrl+C exits with.
constexpr UINT ENDED_BY_CONTROL_C = 0xC000013AU;

DWORD WINAPI fallback(LPVOID) {
  Sleep(1000);
  if (g_disarmed == 0) ExitProcess(ENDED_BY_CONTROL_C);
  return 0;
}

void request(int signal_number) {
  if (InterlockedCompareExchange(&g_first_signal, signal_number, 0) != 0)
    ExitProcess(ENDED_BY_CONTROL_C);  // asked twice: at once
  if (g_handler != nullptr) g_handler(signal_number);
  const HANDLE t = CreateThread(nullptr, 0, fallback, nullptr, 0, nullptr);
  if (t != nullptr) CloseHandle(t);
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      request(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns: the run gets the
      // fallback's second to finish the files it is writing.
      request(SIGTERM);
      Sleep(1000);
      return TRUE;
    default: return FALSE;
  }
}

extern "C" void platform_on_stop_signal(int signal_number) {
  // The runtime resets the action before calling the handler.
  std::signal(signal_number, platform_on_stop_signal);
  request(signal_number);
}

}  // namespace

void stop_signals_install(StopHandler handler) {
  g_handler = handler;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  std::signal(SIGTERM, platform_on_stop_signal);
}

void stop_signals_keep_out() {}

void stop_signals_disarm() { InterlockedExchange(&g_disarmed, 1); }

void stop_signals_end(int) {
  InterlockedExchange(&g_disarmed, 1);
  ExitProcess(ENDED_BY_CONTROL_C);
}

}  // namespace tavrik::platform
