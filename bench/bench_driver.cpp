// Benchmark driver: runs the tool (quolmar-afk.exe) and the reference
// programs (minimal_window.exe, minimal_presser.exe) that sit beside it, in
// the same desktop, measures them in one run and prints one Markdown table
// followed by notes on how each figure was taken.
//
// Usage: bench_driver.exe [--quick]
//   --quick: shorter runs (3 start-ups, 2 s per stretch) for trying it out;
//            the figures are then rougher.
// Exit code 0 when every figure was measured, 1 otherwise.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- settings

struct Settings {
  int startupPairs = 21;    // measured start-ups, tool then minimal window (after one warm-up each)
  DWORD idleMs = 10000;     // idle stretch
  DWORD rateMs = 10000;     // recording stretch per rate
  DWORD settleMs = 1000;    // pause after a window appears, before measuring
};
Settings settings;

const char kToolExe[] = "quolmar-afk.exe";
const char kToolClass[] = "QuolmarWindow";
// "Quolmar" followed by the tool's Chinese title in code page 936.
const char kToolTitle[] = "Quolmar\xb9\xd2\xbb\xfa\xb9\xa4\xbe\xdf";
const char kMinimalWindowExe[] = "minimal_window.exe";
const char kMinimalWindowClass[] = "BenchMinimalWindow";
const char kMinimalPresserExe[] = "minimal_presser.exe";
const char kMinimalPresserClass[] = "BenchMinimalPresser";

// Control ids of the tool's main window (index in creation order + 1).
constexpr int kStartId = 1;
constexpr int kPickupEditId = 3;  // drives the Space timer
constexpr int kAttackEditId = 5;  // drives the A timer
constexpr int kStopId = 8;

const int kRates[] = {1, 3, 10, 50, 100};
constexpr int kCpuRate = 100;  // the rate of the processor-time-per-press figure
constexpr int kCpuRounds = 2;  // stretches of each program for that figure

// Keys, by index: 0 = A (attack), 1 = Space (pick-up).
constexpr int kKeys = 2;
const DWORD kKeyVk[kKeys] = {'A', VK_SPACE};
const char* const kKeyName[kKeys] = {"A", "Space"};

bool failed = false;

void Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("bench: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
}

void Fail(const char* what) {
  Log("FAILED: %s", what);
  failed = true;
}

// ---------------------------------------------------------------- time

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void SleepUntil(double deadline) {
  for (;;) {
    const double left = deadline - Seconds();
    if (left <= 0) return;
    Sleep(static_cast<DWORD>(std::max(1.0, left * 1000 - 1)));
  }
}

// The q-quantile (0 <= q <= 1) by linear interpolation between order statistics.
double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return NAN;
  const double at = q * (n - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  if (below + 1 >= n) return values[n - 1];
  return values[below] + (at - below) * (values[below + 1] - values[below]);
}

double Median(std::vector<double> values) { return Quantile(std::move(values), 0.5); }

// ---------------------------------------------------------------- processes

std::string ProgramDir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { End(); }

  bool Launch(const char* exe, const char* arguments = "") {
    const std::string path = ProgramDir() + exe;
    std::string commandLine = "\"" + path + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      Log("cannot start %s (error %lu)", path.c_str(), GetLastError());
      return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    return true;
  }

  HANDLE process() const { return process_; }
  DWORD pid() const { return pid_; }
  bool Running() const { return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // A top-level window of this process with the class, visible or not as asked.
  HWND FindWindowOf(const char* className, bool mustBeVisible) const {
    for (HWND hwnd = FindWindowExA(nullptr, nullptr, className, nullptr); hwnd != nullptr;
         hwnd = FindWindowExA(nullptr, hwnd, className, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(hwnd, &pid);
      if (pid == pid_ && (!mustBeVisible || IsWindowVisible(hwnd))) return hwnd;
    }
    return nullptr;
  }

  // Polls every millisecond for the window; nullptr when the process ends or
  // the time runs out.
  HWND WaitForWindow(const char* className, bool mustBeVisible, DWORD timeoutMs = 20000) const {
    const double deadline = Seconds() + timeoutMs / 1000.0;
    for (;;) {
      if (HWND hwnd = FindWindowOf(className, mustBeVisible)) return hwnd;
      if (!Running() || Seconds() > deadline) return nullptr;
      Sleep(1);
    }
  }

  // Asks the window to close; ends the process by force if it does not end.
  void Close(HWND window) {
    if (process_ == nullptr) return;
    if (window != nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
    End();
  }

 private:
  void End() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
      Log("process %lu did not end; terminating it", pid_);
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
  }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// ---------------------------------------------------------------- processor time

// Two readings of a process's processor time (user + kernel), in ms.
// GetProcessTimes is the ordinary call; Wine 8 answers it with zeros for any
// process but the caller's own, so the system's process list
// (NtQuerySystemInformation, SystemProcessInformation), which Wine fills from
// the Unix process's accounting, is read as well. The report says which one
// the figures come from.
struct CpuSample {
  double getProcessTimesMs = 0;
  double processListMs = 0;
};

double FileTimeMs(const FILETIME& t) {
  return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
}

// The head of SYSTEM_PROCESS_INFORMATION, as far as the fields read here.
struct ProcessListEntry {
  ULONG nextEntryOffset;
  ULONG numberOfThreads;
  LARGE_INTEGER reserved[3];
  LARGE_INTEGER createTime;
  LARGE_INTEGER userTime;
  LARGE_INTEGER kernelTime;
  struct {
    USHORT length, maximumLength;
    PWSTR buffer;
  } imageName;
  LONG basePriority;
  HANDLE uniqueProcessId;
};

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

double ProcessListCpuMs(DWORD pid) {
  static const auto query = reinterpret_cast<NtQuerySystemInformationFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return NAN;
  static std::vector<unsigned char> buffer(1 << 20);
  constexpr ULONG kSystemProcessInformation = 5;
  ULONG length = 0;
  if (query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0) return NAN;
  for (std::size_t offset = 0;;) {
    const auto* entry = reinterpret_cast<const ProcessListEntry*>(buffer.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry->uniqueProcessId)) == pid) {
      return static_cast<double>(entry->userTime.QuadPart + entry->kernelTime.QuadPart) / 10000.0;
    }
    if (entry->nextEntryOffset == 0) return NAN;
    offset += entry->nextEntryOffset;
  }
}

CpuSample SampleCpu(const Child& child) {
  CpuSample sample;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(child.process(), &created, &exited, &kernel, &user)) {
    sample.getProcessTimesMs = FileTimeMs(kernel) + FileTimeMs(user);
  }
  sample.processListMs = ProcessListCpuMs(child.pid());
  return sample;
}

// Processor time used between two samples, in both readings.
struct CpuUsed {
  double getProcessTimesMs;
  double processListMs;
};
CpuUsed Used(const CpuSample& before, const CpuSample& after) {
  return {after.getProcessTimesMs - before.getProcessTimesMs, after.processListMs - before.processListMs};
}

// Which reading the figures use: GetProcessTimes when it passes a check
// against a child that burns processor time in a busy loop (see
// CheckGetProcessTimes), else the process list.
bool getProcessTimesWorks = true;
double Chosen(const CpuUsed& used) { return getProcessTimesWorks ? used.getProcessTimesMs : used.processListMs; }

// ---------------------------------------------------------------- memory

// PeakWorkingSetSize through psapi; Wine fills it from the Unix process's
// VmHWM while the process lives (and reports 0 once it has ended), so it is
// read before a program is closed. 0 when unavailable.
SIZE_T PeakWorkingSet(const Child& child) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(child.process(), &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

// ---------------------------------------------------------------- recorder

// A window in a thread of its own that takes the foreground, so that the
// pressed keys go to it, and a low-level keyboard hook in the same thread
// that timestamps every injected key-down of A and Space.
class Recorder {
 public:
  bool Start() {
    InitializeCriticalSection(&lock_);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (thread_ == nullptr) return false;
    WaitForSingleObject(ready_, 10000);
    return hwnd_ != nullptr && hook_ != nullptr;
  }

  void Stop() {
    if (thread_ == nullptr) return;
    PostMessageA(hwnd_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    DeleteCriticalSection(&lock_);
    thread_ = nullptr;
  }

  HWND hwnd() const { return hwnd_; }

  // Brings the recorder's window to the front; true once it is the foreground.
  bool TakeForeground() {
    const double deadline = Seconds() + 5;
    while (GetForegroundWindow() != hwnd_) {
      if (Seconds() > deadline) return false;
      PostMessageA(hwnd_, kTakeForeground, 0, 0);
      Sleep(20);
    }
    return true;
  }

  // Forgets what was recorded and starts afresh.
  void Clear() {
    EnterCriticalSection(&lock_);
    for (int k = 0; k < kKeys; ++k) {
      downs_[k].clear();
      windowDowns_[k] = 0;
    }
    LeaveCriticalSection(&lock_);
  }

  // The key-down times of key k (seconds, Seconds() clock) so far.
  std::vector<double> Downs(int k) {
    EnterCriticalSection(&lock_);
    std::vector<double> copy = downs_[k];
    LeaveCriticalSection(&lock_);
    return copy;
  }

  // Key-down messages of key k that reached the recorder's window.
  int WindowDowns(int k) {
    EnterCriticalSection(&lock_);
    const int n = windowDowns_[k];
    LeaveCriticalSection(&lock_);
    return n;
  }

 private:
  static constexpr UINT kTakeForeground = WM_APP + 1;
  static Recorder* active_;  // hook procedures take no context

  static int KeyIndex(DWORD vk) {
    for (int k = 0; k < kKeys; ++k) {
      if (kKeyVk[k] == vk) return k;
    }
    return -1;
  }

  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)) {
      const double now = Seconds();
      const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
      const int k = KeyIndex(info->vkCode);
      if (k >= 0 && (info->flags & LLKHF_INJECTED)) {
        EnterCriticalSection(&active_->lock_);
        active_->downs_[k].push_back(now);
        LeaveCriticalSection(&active_->lock_);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: {
        const int k = KeyIndex(static_cast<DWORD>(wParam));
        if (k >= 0) {
          EnterCriticalSection(&active_->lock_);
          ++active_->windowDowns_[k];
          LeaveCriticalSection(&active_->lock_);
        }
        return 0;
      }
      case kTakeForeground:
        SetForegroundWindow(hwnd);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }

  static DWORD WINAPI ThreadMain(void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    active_ = recorder;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "BenchRecorder";
    RegisterClassA(&wc);
    recorder->hwnd_ = CreateWindowExA(0, wc.lpszClassName, "bench recorder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600,
                                      450, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
    recorder->hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, Hook, GetModuleHandleA(nullptr), 0);
    for (int k = 0; k < kKeys; ++k) recorder->downs_[k].reserve(4096);
    SetEvent(recorder->ready_);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (recorder->hook_ != nullptr) UnhookWindowsHookEx(recorder->hook_);
    return 0;
  }

  CRITICAL_SECTION lock_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  HWND hwnd_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<double> downs_[kKeys];
  int windowDowns_[kKeys] = {};
};
Recorder* Recorder::active_ = nullptr;

// ---------------------------------------------------------------- presses

// What the recorder saw of one key over a stretch [from, to].
struct KeyFigures {
  int presses = 0;
  double rate = NAN;       // (presses - 1) / (last - first): the sustained rate
  double longestGapMs = NAN;
};

KeyFigures Figures(const std::vector<double>& downs, double from, double to) {
  KeyFigures f;
  std::vector<double> in;
  for (double t : downs) {
    if (t >= from && t <= to) in.push_back(t);
  }
  f.presses = static_cast<int>(in.size());
  if (in.size() >= 2) {
    f.rate = (in.size() - 1) / (in.back() - in.front());
    double longest = 0;
    for (std::size_t i = 1; i < in.size(); ++i) longest = std::max(longest, in[i] - in[i - 1]);
    f.longestGapMs = longest * 1000;
  }
  return f;
}

struct PressRun {
  KeyFigures key[kKeys];
  int windowDowns[kKeys] = {};
  CpuUsed cpu = {};
  double seconds = 0;
  bool foregroundKept = true;
};

// ---------------------------------------------------------------- the tool

bool SendTimed(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result) != 0;
}

struct Tool {
  Child process;
  HWND main = nullptr;
  HWND start = nullptr, stop = nullptr, attackEdit = nullptr, pickupEdit = nullptr;

  bool Open() {
    if (!process.Launch(kToolExe)) return false;
    main = process.WaitForWindow(kToolClass, true);
    if (main == nullptr) return false;
    char title[64] = {};
    GetWindowTextA(main, title, sizeof title);
    if (std::strcmp(title, kToolTitle) != 0) Log("unexpected title of the tool's window: %s", title);
    start = GetDlgItem(main, kStartId);
    stop = GetDlgItem(main, kStopId);
    attackEdit = GetDlgItem(main, kAttackEditId);
    pickupEdit = GetDlgItem(main, kPickupEditId);
    return start && stop && attackEdit && pickupEdit;
  }

  bool SetRates(const char* rate) {
    return SendTimed(attackEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(rate)) &&
           SendTimed(pickupEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(rate));
  }

  // Clicks a button and waits until it has gone disabled (Start and Stop
  // each disable themselves).
  bool Click(HWND button) {
    if (!IsWindowEnabled(button)) return false;
    SendTimed(button, BM_CLICK, 0, 0);
    const double deadline = Seconds() + 5;
    while (IsWindowEnabled(button)) {
      if (Seconds() > deadline) return false;
      Sleep(1);
    }
    return true;
  }
};

// Presses recorded while `run` goes on for `ms` from `begin`, with the
// processor time of `measured` over the same stretch.
template <typename Begin, typename End>
PressRun RecordPresses(Recorder& recorder, const Child& measured, DWORD ms, Begin begin, End end) {
  PressRun run;
  if (!recorder.TakeForeground()) Fail("the recorder did not get the foreground");
  recorder.Clear();
  const CpuSample before = SampleCpu(measured);
  const double from = Seconds();
  begin();
  // The tool's click may have brought its window to the front: the keys
  // must go to the recorder, not to the tool's focused control.
  if (GetForegroundWindow() != recorder.hwnd()) recorder.TakeForeground();
  SleepUntil(from + ms / 1000.0);
  const CpuSample after = SampleCpu(measured);
  const double to = Seconds();
  run.foregroundKept = GetForegroundWindow() == recorder.hwnd();
  end();
  Sleep(100);  // presses already on their way land before the window counts are read
  run.seconds = to - from;
  run.cpu = Used(before, after);
  Log("  processor time: %.0f ms (GetProcessTimes), %.0f ms (process list)", run.cpu.getProcessTimesMs,
      run.cpu.processListMs);
  for (int k = 0; k < kKeys; ++k) {
    run.key[k] = Figures(recorder.Downs(k), from, to);
    run.windowDowns[k] = recorder.WindowDowns(k);
  }
  return run;
}

// ---------------------------------------------------------------- formatting

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// A figure, or a dash when it could not be measured.
std::string Number(double value, int decimals) {
  return std::isfinite(value) ? Format("%.*f", decimals, value) : "–";
}

std::string Ratio(double value, double reference, int decimals = 2) {
  if (!std::isfinite(value) || !std::isfinite(reference) || reference == 0) return "–";
  return Format("%.*f×", decimals, value / reference);
}

std::string Bytes(double bytes) {
  // Thousands separated by commas.
  if (!std::isfinite(bytes)) return "–";
  std::string digits = Format("%.0f", bytes);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out + " B";
}

double FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return NAN;
  return static_cast<double>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The raw size of a section of a PE file (".rsrc": icons, version record);
// NAN when the file or the section is missing.
double PeSectionSize(const std::string& path, const char* section) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return NAN;
  double size = NAN;
  IMAGE_DOS_HEADER dos;
  IMAGE_FILE_HEADER header;
  DWORD signature = 0;
  if (std::fread(&dos, sizeof dos, 1, file) == 1 && std::fseek(file, dos.e_lfanew, SEEK_SET) == 0 &&
      std::fread(&signature, sizeof signature, 1, file) == 1 && signature == IMAGE_NT_SIGNATURE &&
      std::fread(&header, sizeof header, 1, file) == 1 &&
      std::fseek(file, header.SizeOfOptionalHeader, SEEK_CUR) == 0) {
    for (int i = 0; i < header.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER entry;
      if (std::fread(&entry, sizeof entry, 1, file) != 1) break;
      if (std::strncmp(reinterpret_cast<const char*>(entry.Name), section, IMAGE_SIZEOF_SHORT_NAME) == 0) {
        size = entry.SizeOfRawData;
        break;
      }
    }
  }
  std::fclose(file);
  return size;
}

// ---------------------------------------------------------------- measurements

constexpr double kBurnSeconds = 0.5;

// The child's side of the check: a busy loop that makes no system call
// beyond reading the clock, then nothing until it is ended.
int Burn() {
  const double until = Seconds() + kBurnSeconds;
  volatile unsigned long spins = 0;
  while (Seconds() < until) spins = spins + 1;
  Sleep(INFINITE);
  return 0;
}

// Starts a child that burns processor time and compares the two readings of
// it. Returns a sentence for the notes and sets getProcessTimesWorks.
std::string CheckGetProcessTimes() {
  Child child;
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string name = std::string(exe).substr(std::string(exe).find_last_of("\\/") + 1);
  if (!child.Launch(name.c_str(), "--burn")) {
    getProcessTimesWorks = false;
    return "the check of GetProcessTimes could not start its child.";
  }
  Sleep(static_cast<DWORD>(kBurnSeconds * 1000) + 1500);  // start-up, the burn, and a margin
  const CpuSample sample = SampleCpu(child);
  TerminateProcess(child.process(), 0);
  // It works when it sees at least half of what the process list sees, and
  // the process list saw the burn (at least half of it).
  getProcessTimesWorks = sample.getProcessTimesMs >= 0.5 * sample.processListMs &&
                         sample.getProcessTimesMs >= 0.5 * kBurnSeconds * 1000;
  return Format("a child busy for %.1f s showed %.0f ms through GetProcessTimes and %.0f ms in the process list.",
                kBurnSeconds, sample.getProcessTimesMs, sample.processListMs);
}

// Launch to window visible, in ms; NAN on failure.
double StartupMs(const char* exe, const char* className) {
  Child child;
  const double launched = Seconds();
  if (!child.Launch(exe)) return NAN;
  HWND window = child.WaitForWindow(className, true);
  const double shown = Seconds();
  if (window == nullptr) {
    Log("%s showed no window", exe);
    child.Close(nullptr);
    return NAN;
  }
  child.Close(window);
  return (shown - launched) * 1000;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  if (std::strstr(commandLine, "--burn") != nullptr) return Burn();
  if (std::strstr(commandLine, "--quick") != nullptr) {
    settings.startupPairs = 5;
    settings.idleMs = 2000;
    settings.rateMs = 2000;
    settings.settleMs = 500;
  }
  std::vector<std::string> rows;  // table rows
  std::vector<std::string> notes;

  Log("checking GetProcessTimes on another process");
  const std::string cpuCheck = CheckGetProcessTimes();
  Log("  %s", cpuCheck.c_str());

  // Start-up: one warm-up of each, then pairs (tool, minimal window) in turn.
  // The machine's load moves from second to second, and both runs of a pair
  // meet nearly the same load: the ratio within each pair cancels most of it,
  // and the median of the pairs' ratios is the figure.
  Log("start-up: %d pairs, tool then minimal window", settings.startupPairs);
  StartupMs(kToolExe, kToolClass);
  StartupMs(kMinimalWindowExe, kMinimalWindowClass);
  std::vector<double> toolStartups, minimalStartups, startupRatios;
  for (int i = 0; i < settings.startupPairs; ++i) {
    const double tool = StartupMs(kToolExe, kToolClass);
    const double minimal = StartupMs(kMinimalWindowExe, kMinimalWindowClass);
    if (!std::isfinite(tool) || !std::isfinite(minimal) || minimal <= 0) continue;
    toolStartups.push_back(tool);
    minimalStartups.push_back(minimal);
    startupRatios.push_back(tool / minimal);
  }
  if (startupRatios.empty()) Fail("start-up runs");
  const double toolStartup = Median(toolStartups);
  const double minimalStartup = Median(minimalStartups);
  const double startupRatio = Median(startupRatios);
  const double ratioLow = Quantile(startupRatios, 0.25), ratioHigh = Quantile(startupRatios, 0.75);
  Log("start-up: tool %.1f ms, minimal window %.1f ms (medians); ratio %.2f (quartiles %.2f-%.2f)", toolStartup,
      minimalStartup, startupRatio, ratioLow, ratioHigh);

  // Idle: both programs open side by side, the tool in front (shown last).
  Log("idle: %lu ms", settings.idleMs);
  Child minimal;
  HWND minimalWindow = nullptr;
  if (minimal.Launch(kMinimalWindowExe)) minimalWindow = minimal.WaitForWindow(kMinimalWindowClass, true);
  Tool tool;
  if (minimalWindow == nullptr || !tool.Open()) {
    Fail("opening the tool and the minimal window");
    return 1;
  }
  Sleep(settings.settleMs);
  const CpuSample toolIdle0 = SampleCpu(tool.process), minimalIdle0 = SampleCpu(minimal);
  Sleep(settings.idleMs);
  const CpuSample toolIdle1 = SampleCpu(tool.process), minimalIdle1 = SampleCpu(minimal);
  const CpuUsed toolIdle = Used(toolIdle0, toolIdle1), minimalIdle = Used(minimalIdle0, minimalIdle1);
  Log("  processor time: tool %.0f / %.0f ms, minimal window %.0f / %.0f ms (GetProcessTimes / process list)",
      toolIdle.getProcessTimesMs, toolIdle.processListMs, minimalIdle.getProcessTimesMs, minimalIdle.processListMs);
  const bool toolWasInFront = GetForegroundWindow() == tool.main;
  const SIZE_T minimalPeak = PeakWorkingSet(minimal);
  minimal.Close(minimalWindow);

  // Rates: the recorder in front; the same tool, Start and Stop for each rate.
  Recorder recorder;
  if (!recorder.Start()) {
    Fail("the recorder's window or hook");
    return 1;
  }
  auto runTool = [&](int rateValue) {
    const std::string rate = Format("%d", rateValue);
    Log("tool at rate %s/s: %lu ms", rate.c_str(), settings.rateMs);
    if (!tool.SetRates(rate.c_str())) Fail("setting the rates");
    bool startOk = true, stopOk = true;
    PressRun run = RecordPresses(
        recorder, tool.process, settings.rateMs, [&] { startOk = tool.Click(tool.start); },
        [&] { stopOk = tool.Click(tool.stop); });
    if (!startOk || !stopOk) Fail("clicking Start or Stop");
    if (!run.foregroundKept) Fail("the recorder lost the foreground during a run");
    Sleep(200);
    return run;
  };
  // The minimal presser at the periods the tool gives its timers at 100/s.
  SIZE_T presserPeak = 0;
  auto runPresser = [&] {
    Log("minimal presser: %lu ms", settings.rateMs);
    Child presser;
    PressRun run;
    const std::string periods = Format("%d %d", 1000 / kCpuRate, 1000 / kCpuRate);
    if (presser.Launch(kMinimalPresserExe, periods.c_str()) &&
        presser.WaitForWindow(kMinimalPresserClass, false) != nullptr) {
      Sleep(settings.settleMs);
      run = RecordPresses(recorder, presser, settings.rateMs, [] {}, [] {});
      presserPeak = std::max(presserPeak, PeakWorkingSet(presser));
      presser.Close(presser.FindWindowOf(kMinimalPresserClass, false));
    } else {
      Fail("the minimal presser");
    }
    Sleep(200);
    return run;
  };

  PressRun toolRuns[sizeof kRates / sizeof kRates[0]];
  for (std::size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) toolRuns[i] = runTool(kRates[i]);

  // Processor time per press: the tool at 100/s and the minimal presser in
  // turn, so that both meet the machine's load alike; the tool's first stretch
  // is its rate run above.
  std::vector<PressRun> toolCpuRuns, presserRuns;
  for (std::size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    if (kRates[i] == kCpuRate) toolCpuRuns.push_back(toolRuns[i]);
  }
  for (int round = 0; round < kCpuRounds; ++round) {
    if (round > 0) toolCpuRuns.push_back(runTool(kCpuRate));
    presserRuns.push_back(runPresser());
  }
  const SIZE_T toolPeak = PeakWorkingSet(tool.process);
  tool.process.Close(tool.main);
  recorder.Stop();

  // ---- the table
  // The build measured: this driver's own, and the tool and references beside it.
  const char* const build = sizeof(void*) == 4 ? "i686" : "x86_64";
  rows.push_back(Format("| Measure | quolmar-afk (%s) | Reference (%s) | Ratio |", build, build));
  rows.push_back("|---|---:|---:|---:|");
  rows.push_back(Format("| Start-up, launch to window visible (%d pairs: medians; ratio: median of the pairs' "
                        "ratios, quartiles) | %.0f ms | %.0f ms (minimal window) | %.2f× (%.2f–%.2f) |",
                        static_cast<int>(startupRatios.size()), toolStartup, minimalStartup, startupRatio, ratioLow, ratioHigh));
  const double toolIdleMs = Chosen(toolIdle), minimalIdleMs = Chosen(minimalIdle);
  rows.push_back(Format("| Processor time while idle over %.0f s (open, stopped) | %.0f ms | %.0f ms (minimal window) | %s |",
                        settings.idleMs / 1000.0, toolIdleMs, minimalIdleMs,
                        Ratio(toolIdleMs, minimalIdleMs).c_str()));
  for (std::size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    const PressRun& run = toolRuns[i];
    const double ideal = kRates[i];
    rows.push_back(Format("| Presses per second at rate %d, A / Space (%.0f s) | %s / %s | %d (ideal) | %s / %s |",
                          kRates[i], run.seconds, Number(run.key[0].rate, 3).c_str(),
                          Number(run.key[1].rate, 3).c_str(), kRates[i],
                          Ratio(run.key[0].rate, ideal, 3).c_str(), Ratio(run.key[1].rate, ideal, 3).c_str()));
  }
  // Processor time and presses summed over the stretches of each program.
  struct CpuPerPress {
    double cpuMs = 0;
    int presses = 0;
    double PerThousand() const { return presses > 0 ? cpuMs * 1000 / presses : NAN; }
  };
  auto sum = [](const std::vector<PressRun>& runs) {
    CpuPerPress total;
    for (const PressRun& run : runs) {
      total.cpuMs += Chosen(run.cpu);
      total.presses += run.key[0].presses + run.key[1].presses;
    }
    return total;
  };
  const CpuPerPress toolCpu = sum(toolCpuRuns), presserCpu = sum(presserRuns);
  const double toolPerThousand = toolCpu.PerThousand(), presserPerThousand = presserCpu.PerThousand();
  rows.push_back(Format("| Processor time per 1,000 presses, both keys at %d/s | %.1f ms | %.1f ms (minimal presser) | %s |",
                        kCpuRate, toolPerThousand, presserPerThousand,
                        Ratio(toolPerThousand, presserPerThousand).c_str()));
  rows.push_back(Format("| Peak working set | %.2f MiB | %.2f MiB (minimal window) | %s |", toolPeak / 1048576.0,
                        minimalPeak / 1048576.0, Ratio(static_cast<double>(toolPeak), static_cast<double>(minimalPeak)).c_str()));
  if (toolPeak == 0 || minimalPeak == 0) Fail("peak working set");
  const std::string dir = ProgramDir();
  const double product = FileSize(dir + "..\\i686\\quolmar-afk.exe");
  const double minimal32 = FileSize(dir + "..\\bench-i686\\minimal_window.exe");
  const double tool64 = FileSize(dir + "..\\x86_64\\quolmar-afk.exe");
  const double minimal64 = FileSize(dir + "..\\x86_64\\minimal_window.exe");
  rows.push_back(Format("| Executable size, 32-bit product (i686) | %s | %s (minimal window, i686) | %s |",
                        Bytes(product).c_str(), Bytes(minimal32).c_str(), Ratio(product, minimal32, 1).c_str()));
  rows.push_back(Format("| Executable size, 64-bit build (x86_64) | %s | %s (minimal window, x86_64) | %s |",
                        Bytes(tool64).c_str(), Bytes(minimal64).c_str(), Ratio(tool64, minimal64, 1).c_str()));
  if (!std::isfinite(product) || !std::isfinite(minimal32) || !std::isfinite(tool64) || !std::isfinite(minimal64)) {
    Fail("executable sizes");
  }

  // ---- notes
  auto range = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("–");
    return Format("%.0f–%.0f ms", *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
  };
  notes.push_back(Format("Start-up: from just before CreateProcess until the window is found visible (polled every "
                         "millisecond); one warm-up run of each program first, then %d pairs, the tool first in "
                         "each. Tool %s, minimal window %s; the pairs' ratios %.2f–%.2f.",
                         static_cast<int>(startupRatios.size()), range(toolStartups).c_str(), range(minimalStartups).c_str(),
                         *std::min_element(startupRatios.begin(), startupRatios.end()),
                         *std::max_element(startupRatios.begin(), startupRatios.end())));
  notes.push_back(getProcessTimesWorks
                      ? "Processor time: GetProcessTimes, user + kernel; " + cpuCheck
                      : "Processor time: user + kernel from the system's process list (NtQuerySystemInformation, "
                        "which Wine fills from the Unix process's accounting, in 10 ms ticks), because "
                        "GetProcessTimes fails its check here: " +
                            cpuCheck);
  notes.push_back(Format("Idle: both programs open side by side, the tool %s; measured after %.1f s of settling.",
                         toolWasInFront ? "in front with the focus" : "open (not in front at the end)",
                         settings.settleMs / 1000.0));
  std::string rateNote =
      "Rates: both boxes set to the rate, Start clicked (BM_CLICK), keys recorded by a low-level keyboard hook "
      "in the benchmark while its window is in front; rate = (presses − 1) / (time from first to last press). "
      "Presses in the stretch, A / Space, and the longest gap:";
  for (std::size_t i = 0; i < sizeof kRates / sizeof kRates[0]; ++i) {
    const PressRun& run = toolRuns[i];
    rateNote += Format(" %d/s: %d / %d, %s / %s ms;", kRates[i], run.key[0].presses, run.key[1].presses,
                       Number(run.key[0].longestGapMs, 0).c_str(), Number(run.key[1].longestGapMs, 0).c_str());
  }
  rateNote.back() = '.';
  rateNote += " The window system's timers fire at most every 10 ms, which caps each key at 100/s.";
  notes.push_back(rateNote);
  bool allReached = true;
  for (const std::vector<PressRun>* runs : {&toolCpuRuns, &presserRuns}) {
    for (const PressRun& run : *runs) {
      for (int k = 0; k < kKeys; ++k) allReached = allReached && run.windowDowns[k] >= run.key[k].presses;
    }
  }
  for (const PressRun& run : toolRuns) {
    for (int k = 0; k < kKeys; ++k) allReached = allReached && run.windowDowns[k] >= run.key[k].presses;
  }
  if (!allReached) notes.push_back("Not every recorded press reached the recorder's window as a key message.");
  std::string presserRates;
  for (const PressRun& run : presserRuns) {
    presserRates += Format("%s%.3f / %.3f", presserRates.empty() ? "" : ", ", run.key[0].rate, run.key[1].rate);
  }
  notes.push_back(Format("Processor time per press: the tool at %d/s (both boxes) and the minimal presser (one hidden "
                         "window, two %d ms timers) in turn, %d stretches of %.0f s each, the tool's first being its "
                         "rate run; the tool used %.0f ms for %d presses, the minimal presser %.0f ms for %d presses "
                         "(A / Space per second: %s).",
                         kCpuRate, 1000 / kCpuRate, kCpuRounds, settings.rateMs / 1000.0, toolCpu.cpuMs,
                         toolCpu.presses, presserCpu.cpuMs, presserCpu.presses, presserRates.c_str()));
  notes.push_back(Format("Executable size: the product's resources (icons and version record, section .rsrc) take "
                         "%s of it; the minimal window has none. The minimal windows are compiled and linked as "
                         "the tool is (static, stripped, no exception machinery).",
                         Bytes(PeSectionSize(dir + "..\\i686\\quolmar-afk.exe", ".rsrc")).c_str()));
  notes.push_back(Format("Peak working set: GetProcessMemoryInfo (psapi) PeakWorkingSetSize, which Wine takes from the "
                         "Unix process's VmHWM; the tool's after all its runs, the minimal window's after idling, the "
                         "minimal presser's %.2f MiB.",
                         presserPeak / 1048576.0));

  for (const std::string& row : rows) std::printf("%s\n", row.c_str());
  std::printf("\n");
  for (const std::string& note : notes) std::printf("- %s\n", note.c_str());
  std::fflush(stdout);
  return failed ? 1 : 0;
}
