#include "compact/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "output_capture.h"
#include "platform.h"

namespace {

// What is said of a file comes out when it is printed, in the order it was
// told, lines and reports alike, each name shown without control bytes;
// nothing comes out before.
TEST(MessagesTest, SaysItAllInTheOrderToldOnlyWhenPrinted) {
  OutputCapture capture;
  Messages messages;
  messages.Line("Lie: 3 - write output file error !\n");
  messages.Error("", "a\x1b[2J.txt", ENOSPC);
  messages.Skip("Skip: %s - binary file\n", "b\n.txt");
  messages.Error("\a\nRestore File Error !\n", "c.txt", EIO);
  SayOut("before\n");
  EXPECT_FALSE(messages.empty());
  messages.Print();
  EXPECT_TRUE(messages.empty());
  messages.Print();  // once only
  EXPECT_EQ(capture.Take(),
            "before\n"
            "Lie: 3 - write output file error !\n"
            "a?[2J.txt: " + std::string(strerror(ENOSPC)) + "\n"
            "Skip: b?.txt - binary file\n"
            "\a\nRestore File Error !\nc.txt: " + std::string(strerror(EIO)) +
                "\n");
}

}  // namespace
