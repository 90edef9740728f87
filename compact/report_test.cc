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
TEST(SaidTest, SaysItAllInTheOrderToldOnlyWhenPrinted) {
  OutputCapture capture;
  Said said;
  said.Line("Lie: 3 - write output file error !\n");
  said.Error("", "a\x1b[2J.txt", ENOSPC);
  said.Skip("Skip: %s - binary file\n", "b\n.txt");
  said.Error("\a\nRestore File Error !\n", "c.txt", EIO);
  SayOut("before\n");
  EXPECT_FALSE(said.empty());
  said.Print();
  EXPECT_TRUE(said.empty());
  said.Print();  // once only
  EXPECT_EQ(capture.Take(),
            "before\n"
            "Lie: 3 - write output file error !\n"
            "a?[2J.txt: " + std::string(strerror(ENOSPC)) + "\n"
            "Skip: b?.txt - binary file\n"
            "\a\nRestore File Error !\nc.txt: " + std::string(strerror(EIO)) +
                "\n");
}

}  // namespace
