#include "error_text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform.h"

namespace {

#ifdef _WIN32
// A Win32 error the run-time has no errno for is given in the system's own
// words, not as "Input/output error".
TEST(PrintErrorTest, GivesTheSystemsTextForAWin32Error) {
  for (DWORD code : {ERROR_BAD_EXE_FORMAT, ERROR_NETNAME_DELETED}) {
    SetLastError(code);
    LastErrorToErrno();
    testing::internal::CaptureStderr();
    PrintError("x.txt");
    const std::string printed = testing::internal::GetCapturedStderr();
    char* reason = nullptr;
    ASSERT_NE(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&reason),
                             0, nullptr),
              0u);
    std::string expected = reason;
    LocalFree(reason);
    while (!expected.empty() &&
           (expected.back() == '\r' || expected.back() == '\n'))
      expected.pop_back();
    EXPECT_EQ(printed, "x.txt: " + expected + "\n") << code;
  }
}
#endif

}  // namespace
