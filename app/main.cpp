// Process entry. The command line is ignored: the tool takes no arguments.
#include "app/app_shell.h"
#include "platform/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int exitCode = afk::ProgramEntry();
  afk::Shutdown();
  return exitCode;
}
