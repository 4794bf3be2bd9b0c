// The C++ run-time support of the product, kept to what the tool needs. The
// test programs keep the library's own.
//
// The tool is built without exceptions: allocation goes straight to the C
// heap, and the one failure the tool can meet there, no memory for a copy,
// ends the program through the fatal report, as every other fatal error does.
// The library's throw helpers, which the containers call only for sizes the
// tool never asks for, do the same. So the executable carries neither the
// exception machinery nor the library's report printing.
#include <cstdlib>
#include <new>

#include "app/app_shell.h"
#include "app/fatal_text.h"

namespace {

[[noreturn]] void NoMemory(std::size_t bytes) {
  const std::int32_t asked = bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(bytes);
  afk::ReportFatalError(afk::AllocationFailureText(asked).c_str());
}

void* Allocate(std::size_t bytes) {
  if (void* memory = std::malloc(bytes != 0 ? bytes : 1)) return memory;
  NoMemory(bytes);
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes != 0 ? bytes : 1); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace std {

void __throw_bad_alloc() { NoMemory(0x7FFFFFFF); }
void __throw_bad_array_new_length() { NoMemory(0x7FFFFFFF); }
void __throw_length_error(const char*) { NoMemory(0x7FFFFFFF); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }

}  // namespace std
