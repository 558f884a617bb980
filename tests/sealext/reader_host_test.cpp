// The reader host drives CoPDF as the reader does, in its own process, by ProgID and by name.
#include <gtest/gtest.h>

#include <sstream>

#include "copdf_fixture.h"
#include "test_util.h"

namespace seal::test {
namespace {

TEST(ReaderHost, SettingTheActiveFormRepliesWithTheWorkbenchWindow) {
  // FinishSign finds no prepared seal and says so; only its effect on the page counts here.
  const RunResult run = seal::test::Run({ReaderHostPath()},
                                        "closedialogs\n"
                                        "set AppHandle $app\n"
                                        "set ActiveFormHandle $form\n"
                                        "get SignWinHandle\n"
                                        "call LoadPDF \"C:\\my docs\\a.pdf\"\n"
                                        "get SourceFile\n"
                                        "get ErrorStatic\n"
                                        "set SealPageNo -2\n"
                                        "call FinishSign 1 2 3 4 5 0\n"
                                        "get SealPageNo\n"
                                        "get NoSuchMember\n"
                                        "record\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = OutputLines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;
  const std::string handle = lines[0].substr(lines[0].find('=') + 1);
  EXPECT_EQ(lines[0], "SignWinHandle=" + handle);
  EXPECT_NE(handle, "0");
  EXPECT_EQ(lines[1], "LoadPDF=C:\\my docs\\a.pdf");
  EXPECT_EQ(lines[2], "SourceFile=C:\\my docs\\a.pdf");
  EXPECT_EQ(lines[3], "ErrorStatic=0");
  EXPECT_EQ(lines[4], "SealPageNo=-2");
  EXPECT_EQ(lines[5].rfind("NoSuchMember!0x80020006", 0), 0u) << lines[5];  // DISP_E_UNKNOWNNAME
  // Exactly one reply, and no host command: nothing asked the reader for anything.
  EXPECT_EQ(lines[6], "reply <r id=\"1\"><m>" + handle + "</m></r>");
}

}  // namespace
}  // namespace seal::test
