#include "platform.h"

// After windows.h, which it needs.
#include <shellapi.h>

#include <cstring>

Typed TypedArgument(int argc, const char* const* argv, int index, char* text,
                    size_t size) {
  if (GetACP() == CP_UTF8) {
    const size_t length = strlen(argv[index]);
    if (length >= size)
      return Typed::kTooLong;
    memcpy(text, argv[index], length + 1);
    return Typed::kExact;
  }
  int count = 0;
  wchar_t** typed = CommandLineToArgvW(GetCommandLineW(), &count);
  if (typed == nullptr)
    return Typed::kNotInCodePage;
  Typed result = Typed::kNotInCodePage;
  // Should the two readings of the command line ever differ, the argument
  // cannot be told for sure.
  if (count == argc) {
    BOOL lost = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, typed[index], -1,
                            text, static_cast<int>(size), nullptr, &lost);
    if (length == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
      result = Typed::kTooLong;
    else if (length > 0 && !lost)
      result = Typed::kExact;
  }
  LocalFree(typed);
  return result;
}

bool NameLostInCodePage(const char* name) {
  // '?' is not allowed in a Windows file name.
  return GetACP() != CP_UTF8 && strchr(name, '?') != nullptr;
}

bool IsDoubleByteLead(char c) {
  return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) != FALSE;
}
