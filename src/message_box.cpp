// The error message box. On Windows a modal MessageBoxA with one OK button;
// the native Linux build has no window system to rely on, so its small
// stand-in writes "TITLE: MESSAGE" as one line on standard error.
#include "message_box.h"

#include <cstring>

#include "flavour.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#endif

namespace soil {

namespace {

constexpr char kBlank = ' ';
// Room for the text and its terminating zero.
constexpr std::size_t kMaxText = kMessageBufferLength - 1;

// text, a zero, then blanks up to the buffer's end. Text longer than the
// buffer allows is cut so that the zero always fits.
void fill_buffer(std::string_view text, char (&buffer)[kMessageBufferLength]) {
  const std::size_t m = text.size() < kMaxText ? text.size() : kMaxText;
  std::memcpy(buffer, text.data(), m);
  buffer[m] = '\0';
  std::memset(buffer + m + 1, kBlank, sizeof buffer - m - 1);
}

std::string_view without_trailing_blanks(std::string_view text) {
  std::size_t m = text.size();
  while (m > 0 && text[m - 1] == kBlank) --m;
  return text.substr(0, m);
}

#if defined(_WIN32)
void show(const char* text, const char* title) {
  // The answer is not used; a failed call (no desktop) counts as a closed box.
  MessageBoxA(nullptr, text, title, MB_OK);
}
#else
void show(const char* text, const char* title) { std::fprintf(stderr, "%s: %s\n", title, text); }
#endif

} // namespace

void ok_messagebox(std::string_view message) {
  char text[kMessageBufferLength];
  char title[kMessageBufferLength];
  fill_buffer(without_trailing_blanks(message), text);
  fill_buffer(flavour.message_box_title, title);
  show(text, title);
}

} // namespace soil
