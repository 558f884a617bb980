// Print control: the page list of command 5, the copy limit of command 6 with the reader's
// PrintDone reports, command 7.
#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "workbench/command_channel.h"

namespace seal::test {
namespace {

using workbench::TPageList;

// Normalised with a page count of 8: a single page is written twice, as in 4 giving "4,4,", and a
// range keeps its two ends as given, as in 2-1 giving "2,1,". Empty items are dropped. A syntax or
// range error leaves Normalised empty.
TEST(PageList, NormalisedInTheGivenOrder) {
  const struct {
    const char* pages;
    TPageList::TStatus status;
    const char* normalised;
  } cases[] = {
      {"4,6-8", TPageList::plValid, "4,4,6,8,"},
      {"8,1-3,2", TPageList::plValid, "8,8,1,3,2,2,"},  // neither sorted nor merged
      {"2-1", TPageList::plValid, "2,1,"},
      {"0", TPageList::plValid, "0,0,"},  // page 0 is not rejected
      {"007", TPageList::plValid, "7,7,"},
      {"1,,3,", TPageList::plValid, "1,1,3,3,"},
      {",", TPageList::plValid, ""},
      {"1-2-3", TPageList::plSyntax, ""},
      {"-3", TPageList::plSyntax, ""},
      {"3-", TPageList::plSyntax, ""},
      {"1, 2", TPageList::plSyntax, ""},
      {"1;2", TPageList::plSyntax, ""},
      {"a", TPageList::plSyntax, ""},
      {"9,1-2-3", TPageList::plSyntax, ""},  // syntax is judged before the range
      {"9", TPageList::plBeyondPageCount, ""},
      {"1-9", TPageList::plBeyondPageCount, ""},
      {"1,99999999999999999999", TPageList::plBeyondPageCount, ""},
  };
  for (const auto& c : cases) {
    const TPageList list = workbench::NormalisePageList(c.pages, 8);
    EXPECT_EQ(list.Status, c.status) << c.pages;
    EXPECT_EQ(list.Normalised, c.normalised) << c.pages;
  }
}

using PrintControl = ChannelTest;

// With 8 pages, a valid list is stored and sends a host command ending in 2, while an empty list
// sends one ending in 1 and keeps the old list. Errors show one information message and send
// nothing. "," parses to an empty list and sends nothing.
TEST_F(PrintControl, Command5PrintsThePageListOrAllPages) {
  const std::string syntax =
      win::Ansi(L"\r\n页码范围的语法无效。\r\n请输入页码和/或页码范围,用逗号隔开。例如,1,3,5-12。");
  const std::string range = win::Ansi(L"\r\n页码范围无效。\r\n请输入介于 1 和 8 之间的数值");
  const struct {
    const char* parameter;
    const char* sent;      // the host command, or "" for none
    const char* pageList;  // the print page list afterwards
    std::string message;
  } cases[] = {
      {"4,6-8;1", "command 32799 2", "4,4,6,8,", ""},
      {";1", "command 32799 1", "old", ""},  // empty: all pages
      {"9;1", "", "old", range},
      {"1-2-3;1", "", "old", syntax},
      {",;1", "", "old", ""},
  };
  OpenDocument();
  workbench.PageCount = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    // The list is reset on each case so that an unchanged list reads "old".
    workbench.PrintPageList = "old";
    ForgetMessages();
    EXPECT_EQ(Command(5, c.parameter), 0);
    const std::vector<std::string> sent = Received();
    EXPECT_EQ(sent, *c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
    EXPECT_EQ(workbench.PrintPageList, c.pageList);
    if (c.message.empty()) {
      EXPECT_TRUE(Messages().empty());
    } else {
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_EQ(Messages()[0].first, c.message);
      EXPECT_EQ(Messages()[0].second, workbench::msInformation);
    }
  }
  // Without a document nothing happens.
  workbench.Close();
  EXPECT_EQ(Command(5, "1;1"), 0);
  EXPECT_TRUE(Received().empty());
}

// The handler runs while the print is under way. It records whether the limit is active at that
// moment and reports copies through PrintDone, unless reported is negative.
TEST_F(PrintControl, Command6CountsTheCopiesTheReaderReports) {
  OpenDocument();
  int32_t reported = 2;
  bool limitWhilePrinting = false;
  onHostCommand = [&](int command, LPARAM) {
    if (command != workbench::hcPrint) return;
    limitWhilePrinting = workbench.PrintLimitActive;
    if (reported >= 0) {
      EXPECT_TRUE(workbench.PrintDone(reported));
    }
  };
  EXPECT_EQ(Command(6, "3;1"), 1);
  EXPECT_EQ(Received(), std::vector<std::string>{"command 32799 1"});
  EXPECT_TRUE(limitWhilePrinting);
  EXPECT_FALSE(workbench.PrintLimitActive);
  EXPECT_EQ(workbench.AllowPrintNumber, 3);

  // Outside a limited print, reports change nothing.
  EXPECT_TRUE(workbench.PrintDone(5));
  // Three copies were allowed and two were reported, which leaves 1; the report of 5 outside a
  // limited print does not change it.
  EXPECT_EQ(workbench.RemainingCopies, 1);

  reported = -1;  // the reader prints without reporting
  EXPECT_EQ(Command(6, "4;0"), 4);
  // Draining the host commands lets the next checks start from an empty list.
  Received();

  for (const char* nothing : {"0;1", "-2;1"}) {
    EXPECT_EQ(Command(6, nothing), 0) << nothing;
    EXPECT_TRUE(Received().empty()) << nothing;
  }
  // Counts of zero or below send nothing, but AllowPrintNumber keeps the last value given.
  EXPECT_EQ(workbench.AllowPrintNumber, -2);
  EXPECT_FALSE(workbench.PrintLimitActive);
}

// Without a document the command neither prints nor stores the name. With one, the whole
// parameter, semicolon included, becomes the login name.
TEST_F(PrintControl, Command7SetsTheLoginNameAndPrintsAllPages) {
  EXPECT_EQ(Command(7, "zhang"), 0);
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(workbench.LoginName, "");
  OpenDocument();
  EXPECT_EQ(Command(7, "zhang;san"), 0);
  EXPECT_EQ(Received(), std::vector<std::string>{"command 32799 1"});
  EXPECT_EQ(workbench.LoginName, "zhang;san");
}

}  // namespace
}  // namespace seal::test
