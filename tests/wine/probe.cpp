// Runs the shell's start-up and its fatal report in ways that ordinary input
// never reaches, for the Wine tests to watch from outside:
//   probe fatal HEXMESSAGE ERRORNUMBER   report at once
//   probe refuse CLASS                   start the program while the window
//                                        system refuses every window of CLASS
//   probe fatal-while-running            start the main window, start both key
//                                        timers at 100 a second, queue a Help
//                                        click, then report
// While its error box is up the probe writes what the box shows to standard
// output, one "key=value" line each, then "box-ready".
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_shell.h"
#include "app/controller.h"
#include "app/main_window.h"
#include "tests/wine/support.h"
#include "ui/window.h"

namespace {

using afk::test::Hex;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string FromHex(const char* hex) {
  std::string bytes;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    const char pair[3] = {hex[i], hex[i + 1], 0};
    bytes += static_cast<char>(std::strtol(pair, nullptr, 16));
  }
  return bytes;
}

std::string TextOf(HWND hwnd) {
  char text[2048];
  const int n = GetWindowTextA(hwnd, text, sizeof text);
  return std::string(text, n > 0 ? n : 0);
}

// Looks for this thread's message box; once it is there, describes it.
void CALLBACK InspectBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM found) CALLBACK -> BOOL {
        char name[64];
        GetClassNameA(hwnd, name, sizeof name);
        if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(found) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&box));
  if (box == nullptr) return;
  KillTimer(nullptr, timer);

  Say("caption=" + Hex(TextOf(box)));
  Say(std::string("owner=") + (GetWindow(box, GW_OWNER) ? "some" : "none"));
  // The message is the box's longest static text; the stop icon is the
  // shared system icon, the same handle in this process as the box's.
  std::string message;
  bool handIcon = false;
  int buttons = 0;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[64];
    GetClassNameA(child, name, sizeof name);
    if (_stricmp(name, "Static") == 0) {
      const std::string text = TextOf(child);
      if (text.size() > message.size()) message = text;
      const HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
      if (icon != nullptr && icon == LoadIconA(nullptr, IDI_HAND)) handIcon = true;
    } else if (_stricmp(name, "Button") == 0 && IsWindowVisible(child)) {
      ++buttons;
    }
  }
  Say("text=" + Hex(message));
  Say(std::string("icon=") + (handIcon ? "hand" : "other"));
  Say("buttons=" + std::to_string(buttons));
  Say("box-ready");
}

HHOOK refuseHook = nullptr;
const char* refusedClass = nullptr;

LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    char name[64];
    GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
    if (_stricmp(name, refusedClass) == 0) {
      Say(std::string("refused=") + name);
      return 1;
    }
  }
  return CallNextHookEx(refuseHook, code, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  SetTimer(nullptr, 0, 20, InspectBox);
  const int argc = __argc;
  char** argv = __argv;
  const std::string mode = argc > 1 ? argv[1] : "";

  if (mode == "fatal" && argc > 3) {
    afk::ReportFatalError(FromHex(argv[2]).c_str(), std::atoi(argv[3]));
  }
  if (mode == "refuse" && argc > 2) {
    refusedClass = argv[2];
    refuseHook = SetWindowsHookExA(WH_CBT, RefuseCreation, nullptr, GetCurrentThreadId());
    return afk::ProgramEntry();
  }
  if (mode == "fatal-while-running") {
    if (!afk::OpenWindow(afk::kMainWindow)) return 2;
    HWND main = afk::ControlWindow(afk::kMainWindow, afk::kStartButton);
    main = GetParent(main);
    Say("main-open");
    // The keys must not land in the probe's own window: wait until the test
    // has taken the foreground.
    while (GetForegroundWindow() == main) {
      afk::ProcessWaitingMessages();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    SetWindowTextA(afk::ControlWindow(afk::kMainWindow, afk::kAttackBox), "100");
    SetWindowTextA(afk::ControlWindow(afk::kMainWindow, afk::kPickupBox), "100");
    afk::OnStartClicked();
    Say("timers-started");
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 300) {
      afk::ProcessWaitingMessages();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    HWND help = afk::ControlWindow(afk::kMainWindow, afk::kHelpButton);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(help), BN_CLICKED), reinterpret_cast<LPARAM>(help));
    afk::ReportFatalError("不能整除于零");
  }
  return 3;
}
