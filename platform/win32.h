// The window system, in its ANSI form: every window and text call of the tool
// takes code page 936 bytes.
#pragma once

#ifdef UNICODE
#error "the tool uses the ANSI window calls; build without UNICODE"
#endif

#include <windows.h>
