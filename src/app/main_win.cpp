// Tavrix's entry: one instance per logon, the process-wide services, the home window and the one
// message loop of the program, then everything torn down in order.
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>

#include <string>

#include "foundation/app_data.h"
#include "foundation/log.h"
#include "app/remote_window_opener_win.h"
#include "foundation/log_limited.h"
#include "ui/home/home_window_win.h"
#include "ui/win/dpi_win.h"

namespace {

// Brings back the first instance's home window (also out of the tray).
void ShowFirstInstance() {
  HWND window = FindWindowW(tvx::kHomeWindowClass, nullptr);
  if (window == nullptr) return;
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

int RunMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 0;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    // A remote window busy with the engine's events would otherwise hold back the timers and
    // the other window's paints (the queue hands those out only when it is otherwise empty).
    tvx::ui::AppWindow::ServeOverdueWindows();
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  tvx::ui::MakeDpiAware();

  HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Local\\TavrixSingleton");
  if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    ShowFirstInstance();
    CloseHandle(mutex);
    return 0;
  }

  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  WSADATA wsa{};
  const bool winsock = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  if (!winsock) tvx::Log(tvx::kLogError, L"WSAStartup failed");

  tvx::OpenLogFile(tvx::DefaultLogPath());
  tvx::Log(tvx::kLogInfo, L"Tavrix starting");
  if (!winsock) {
    MessageBoxW(nullptr, L"Windows networking failed to initialise.", L"Tavrix", MB_OK | MB_ICONERROR);
    if (com) CoUninitialize();
    return 1;
  }

  int code = 0;
  {
    // "Connect" opens the remote window through this; it reads the home window's accent colour.
    tvx::HomeWindow* homeWindow = nullptr;
    tvx::RemoteWindowOpenerWin remote(instance, [&homeWindow] {
      return homeWindow != nullptr ? homeWindow->surface().Colour(tvx::ui::ThemeColour::Accent) : 0u;
    });
    tvx::HomeWindow home(instance, &remote);
    homeWindow = &home;
    std::wstring error;
    if (home.Start(instance, error)) {
      remote.SetHomeWindow(home.hwnd());
      code = RunMessageLoop();
    } else {
      MessageBoxW(nullptr, error.c_str(), L"Tavrix", MB_OK | MB_ICONERROR);
      code = 1;
    }
  }

  // Counts of lines held back by the limiter would otherwise be lost with the process.
  tvx::LogSuppressedSummaries(true);
  tvx::Log(tvx::kLogInfo, L"Tavrix exiting (%d)", code);
  tvx::CloseLogFile();
  if (mutex != nullptr) CloseHandle(mutex);
  WSACleanup();
  if (com) CoUninitialize();
  return code;
}
