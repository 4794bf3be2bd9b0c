// Process entry. The command line is ignored: the tool takes no arguments.
#include "app/app_shell.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int exitCode = afk::ProgramEntry();
  afk::Shutdown(exitCode);
  return exitCode;
}
