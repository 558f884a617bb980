// The command channel: reading command messages and their parameters, the dispatch through the
// real workbench window, the failure rule, the command timer, and commands from a second
// process through the reader host.
#include "workbench/command_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "channel_fixture.h"
#include "copdf_fixture.h"
#include "engine/packet_codec.h"
#include "expect.h"
#include "signing_fixture.h"
#include "test_util.h"

namespace seal::test {
namespace {

using workbench::ECommandError;

// "'text' is not a valid <kind> value", built by appending (g++ 12 misjudges the plain + chain).
std::string NotValid(const char* text, const char* kind) {
  // For example, NotValid("12a", "integer") gives "'12a' is not a valid integer value", the exact
  // text ParseInteger puts in its ECommandError.
  std::string out = "'";
  out += text;
  out += "' is not a valid ";
  out += kind;
  out += " value";
  return out;
}

// Reads every item of a TParameterList into a vector, in order through Count and Item(i), so that
// a whole split can be compared with one EXPECT_EQ.
std::vector<std::string> Items(const std::string& parameter) {
  const workbench::TParameterList list(parameter);
  std::vector<std::string> items;
  for (size_t i = 0; i < list.Count(); ++i) items.push_back(list.Item(i));
  return items;
}

// Each case pairs a raw parameter with its items. "5;;7" gives three items, the middle one empty.
// The empty text and a lone ";" both give a single empty item, never none.
TEST(ParameterList, SplitsAtSemicolons) {
  const struct {
    const char* parameter;
    std::vector<std::string> items;
  } cases[] = {
      {"5;;7", {"5", "", "7"}},  // an empty item between separators counts
      {"a;", {"a"}},             // a separator at the very end adds none
      {"a;;", {"a", ""}},
      {";b", {"", "b"}},
      {"C:\\a b.pdf", {"C:\\a b.pdf"}},
      {"", {""}},
      {";", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Items(c.parameter), c.items) << c.parameter;
  // "5;;7" has items 0 to 2, so index 3 is out of range, and the message carries the index asked
  // for.
  EXPECT_THROW_MSG(workbench::TParameterList("5;;7").Item(3), ECommandError,
                   "List index out of bounds (3)");
  // Item 1 of "5;;7" is empty text, so Integer(1) fails as an integer conversion and quotes the
  // empty text.
  EXPECT_THROW_MSG(workbench::TParameterList("5;;7").Integer(1), ECommandError,
                   "'' is not a valid integer value");
}

// ParseInteger accepts an optional single sign, leading zeros and the full int32_t range from
// INT32_MIN to 2147483647.
TEST(ParameterList, IntegersAreDecimalAndOverflowIsAFailure) {
  const struct {
    const char* text;
    int32_t value;
  } valid[] = {{"0", 0},   {"-5", -5},
               {"+7", 7},  {"2147483647", 2147483647},
               {"007", 7}, {"-2147483648", INT32_MIN}};
  for (const auto& c : valid) EXPECT_EQ(workbench::ParseInteger(c.text), c.value) << c.text;
  // These are all refused. "2147483648" is one above INT32_MAX and "-2147483649" one below
  // INT32_MIN, so overflow is refused rather than wrapped. Any space, hex or exponent form,
  // doubled sign or bare sign is refused too.
  for (const char* text : {"", " 5", "5 ", "2147483648", "-2147483649", "99999999999999999999",
                           "1e3", "0x10", "+-5", "--5", "12a", "+", "-"}) {
    EXPECT_THROW_MSG(workbench::ParseInteger(text), ECommandError, NotValid(text, "integer"));
  }
}

// The words true and false are read in any letter case. Otherwise the text is read as an integer,
// and any nonzero value, even -3, means true.
TEST(ParameterList, BooleansAreWordsInAnyCaseOrIntegers) {
  const struct {
    const char* text;
    bool value;
  } valid[] = {{"true", true}, {"TRUE", true}, {"False", false},
               {"0", false},   {"-3", true},   {"1", true}};
  for (const auto& c : valid) EXPECT_EQ(workbench::ParseBoolean(c.text), c.value) << c.text;
  // Neither prefixes nor surrounding spaces are trimmed or guessed: "tru" and "true " both fail
  // and are quoted as given.
  for (const char* text : {"yes", "", "tru", "true "}) {
    EXPECT_THROW_MSG(workbench::ParseBoolean(text), ECommandError, NotValid(text, "boolean"));
  }
}

TEST(CommandMessage, ReadsIdAndParameterBytesAsTheyAre) {
  // GBK bytes stay bytes, also under a declaration that names a single-byte code page.
  const std::string name = "\xD5\xC5\xC8\xFD";
  // The declaration names ISO-8859-1, yet Parameter must come back byte for byte, so the text of m
  // is taken without transcoding.
  workbench::TCommandMessage message = workbench::ParseCommandMessage(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><cmd id=\"44\"><m>" + name + "</m></cmd>");
  EXPECT_EQ(message.Id, 44);
  EXPECT_EQ(message.Parameter, name);
  // Only the id attribute and the m child are read. The extra n element is ignored, and the entity
  // in m is decoded to "&".
  message = workbench::ParseCommandMessage("<x id='-3'><n>1</n><m>a &amp; b</m></x>");
  EXPECT_EQ(message.Id, -3);
  EXPECT_EQ(message.Parameter, "a & b");
  // An empty m element is a valid parameter, the empty text.
  message = workbench::ParseCommandMessage("<x id='29'><m/></x>");
  EXPECT_EQ(message.Parameter, "");

  // A missing m child is its own failure, reported before the parameter is used.
  EXPECT_THROW_MSG(workbench::ParseCommandMessage("<x id='29'/>"), ECommandError,
                   "Node \"m\" not found");
  // A missing id attribute reads as empty text, so it fails in the integer conversion rather than
  // as missing.
  EXPECT_THROW_MSG(workbench::ParseCommandMessage("<x><m>1</m></x>"), ECommandError,
                   "'' is not a valid integer value");
  EXPECT_THROW_MSG(workbench::ParseCommandMessage("<x id='abc'><m>1</m></x>"), ECommandError,
                   "'abc' is not a valid integer value");
  // Text that is not well-formed XML (empty, no element, unclosed or wrongly nested) fails with
  // the fixed prefix, followed by the parser's own detail. rfind(prefix, 0) == 0 tests only that
  // prefix.
  for (const char* text : {"", "id=29", "<x id='29'><m>1</m>", "<x id='29'><m>1</x></m>"}) {
    const std::string thrown =
        ThrownText<ECommandError>([&] { workbench::ParseCommandMessage(text); });
    EXPECT_EQ(thrown.rfind("Invalid command message: ", 0), 0u) << text << ": " << thrown;
  }
}

TEST(CommandMessage, TextEndsAtTheNulOrTheRecordsLength) {
  // sizeof bytes counts the embedded NUL, the tail and the literal's final NUL. CommandText must
  // stop at the first NUL and drop "tail".
  char bytes[] = "<x id='1'><m>a</m></x>\0tail";
  // The COPYDATASTRUCT fields are dwData, cbData and lpData. The id 7 is not looked at by
  // CommandText here.
  COPYDATASTRUCT data{7, DWORD(sizeof bytes), bytes};
  EXPECT_EQ(workbench::CommandText(&data), "<x id='1'><m>a</m></x>");
  data.cbData = 5;  // no NUL within the record: never read past it
  EXPECT_EQ(workbench::CommandText(&data), "<x id");
  // A record with no data pointer, or no record at all, reads as the empty command text rather
  // than failing.
  data.lpData = nullptr;
  EXPECT_EQ(workbench::CommandText(&data), "");
  EXPECT_EQ(workbench::CommandText(nullptr), "");
}

TEST(ReplyMessage, EscapesTheValueAndReadsBackUnchanged) {
  // Replies use the root r with id as an attribute and the value in m. For id 2 with value "1",
  // the text is <r id="2"><m>1</m></r>.
  EXPECT_EQ(workbench::ReplyText(2, "1"), "<r id=\"2\"><m>1</m></r>");
  EXPECT_EQ(workbench::ReplyText(1, ""), "<r id=\"1\"><m></m></r>");
  // Inside element text only <, > and & are escaped. Double quotes stay as they are.
  EXPECT_EQ(workbench::ReplyText(2, "a<b>&\"c\""), "<r id=\"2\"><m>a&lt;b&gt;&amp;\"c\"</m></r>");
  // Values longer than one escaping slice, with markup right at the slice edges, and GBK bytes.
  std::string longValue = engine::EncodeStream(std::string(200000, '\x5A'));
  // The '&' marks sit just before the 65536 boundary, on it, and on twice it, so an escape at each
  // edge must come out whole.
  for (size_t at : {size_t(65535), size_t(65536), size_t(131072)}) longValue[at] = '&';
  longValue += "\xD5\xC5<";
  const std::string reply = workbench::ReplyText(2, longValue);
  pugi::xml_document document;
  // Line ends as sent: a reader that normalises them is another matter.
  ASSERT_TRUE(document.load_buffer(reply.data(), reply.size(),
                                   pugi::parse_default & ~pugi::parse_eol, pugi::encoding_utf8));
  EXPECT_EQ(document.child("r").attribute("id").as_int(), 2);
  // The const char* from pugixml is compared against a std::string, so the whole value is compared
  // by content.
  EXPECT_TRUE(document.child("r").child("m").text().get() == longValue);
}

using CommandChannel = ChannelTest;

// One dispatch case: the command id and parameter, whether a document is open first, the LRESULT
// expected, and every text the host received afterwards.
struct TRow {
  int id;
  const char* parameter;
  bool open;
  LRESULT result;
  std::vector<std::string> received;
};

TEST_F(CommandChannel, RowsOfTheDispatchTable) {
  // Replies to the host use id 2. Each row appends its value and the closing tags to this prefix.
  const std::string answer = "reply <r id=\"2\"><m>";
  const TRow rows[] = {
      {0, "", false, 0, {"command 32796 1"}},
      {1, "C:\\a.pdf", false, 0, {"command 32793 1"}},
      {2, "C:\\t.pdf;0", false, 1, {}},  // no document
      {2, "C:\\t.pdf;5", true, 0, {}},   // other modes do nothing
      {4, "http://127.0.0.1:1/", false, 1, {}},
      {6, "3;1", false, -1, {}},
      {8, "", false, 0, {}},
      {8, "", true, 0, {"command 32791 1"}},
      {9, "", false, 1, {}},
      {11, "", true, 0, {"command 401 1"}},
      {14, "TRUE", false, 0, {"command 419 1"}},
      {14, "0", false, 0, {"command 419 2"}},
      {29, "", false, 0, {answer + "1</m></r>"}},
      {46, "", false, 0, {}},
      {46, "", true, 0, {"command 32860 1"}},
      {47, "", false, 0, {answer + "Null</m></r>"}},
      {47, "", true, 0, {answer + "</m></r>"}},
      {48, "", false, 0, {}},
      {48, "", true, 7, {}},
      {49, "", false, 0, {}},
      {49, "", true, 3, {}},
      {50, "7", true, 0, {"command 32783 1"}},
      {50, "8", true, 0, {}},  // beyond PageCount: nothing
      {50, "1", false, 0, {}},
      {51, "", false, 0, {answer + "</m></r>"}},
      {51, "", true, 0, {answer + "doc.pdf</m></r>"}},
      {52, "true", false, 0, {answer + "FALSE</m></r>"}},
      {52, "true", true, 0, {answer + "FALSE</m></r>"}},  // no annotation picture yet
      {55, "1", false, 0, {}},
      {55, "1", true, 4, {}},
      {55, "2", true, 0, {}},
      {56, "", false, 0, {"command 9000 1"}},
      // Command 25 outside the server mode only starts its timer; unknown ids do nothing.
      {25, ";u;1;0;0", true, 0, {}},
      // Barcodes are refused once seals were added.
      {34, "t;0;0;1", true, 1, {}},
      {57, "t;0;0;1", true, 1, {}},
      {99, "", true, 0, {}},
      {-1, "", true, 0, {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE("command " + std::to_string(row.id) + " \"" + row.parameter + "\"" +
                 (row.open ? " with document" : ""));
    // Every row starts from the same state, so the rows stay independent. Rows 48, 49 and 55 "1"
    // return the page count 7, the current page 3 and the seals added 4 set below.
    if (row.open)
      OpenDocument();
    else
      workbench.Close();
    workbench.PageCount = 7;
    workbench.CurrentPage = 3;
    workbench.SealsAdded = 4;
    workbench.SourceFileName = "doc.pdf";
    // Command(id, parameter) returns the LRESULT of the dispatch, and Received() drains what the
    // host got, so the next row starts empty.
    EXPECT_EQ(Command(row.id, row.parameter), row.result);
    EXPECT_EQ(Received(), row.received);
  }
  // The two barcode rows, 34 and 57, each showed this refusal once as an information message, so
  // there are exactly two equal entries.
  const std::pair<std::string, int> refused{
      win::Ansi(L"本文档存在电子印章\r无法继续添加二维条码。"), 1};
  EXPECT_EQ(Messages(), (std::vector<std::pair<std::string, int>>(2, refused)));
  // Command 50 moved the page only when it sent the host command.
  EXPECT_EQ(workbench.CurrentPage, 3);
}

TEST_F(CommandChannel, StoringCommandsKeepTheirParameter) {
  // Command 1 keeps its parameter whole in TempVariable. Spaces and backslashes are not split or
  // changed.
  EXPECT_EQ(Command(1, "C:\\in put\\a.pdf"), 0);
  EXPECT_EQ(workbench.TempVariable, "C:\\in put\\a.pdf");
  Command(41, "true");
  Command(45, "1");
  EXPECT_TRUE(workbench.StoredFlag41 && workbench.StoredFlag45);
  // Command 43 reads its parameter as a boolean, so 5 is true and 0 false.
  Command(43, "5");
  EXPECT_TRUE(workbench.ZipTransfer);
  Command(43, "0");
  EXPECT_FALSE(workbench.ZipTransfer);
  // Command 44 does not split at semicolons, so the ';' stays in the entry name.
  Command(44, "entry;1.pdf");
  EXPECT_EQ(workbench.ZipEntryName, "entry;1.pdf");
  Command(53, "ID-7");
  Command(54, "contract.pdf");
  EXPECT_EQ(workbench.LogDocumentId, "ID-7");
  EXPECT_EQ(workbench.LogDocumentName, "contract.pdf");
  // Every command message clears the seal codes and keeps its parameter until the next one.
  workbench.SealCode = "S1";
  workbench.ServerSealCode = "S2";
  Command(29, "kept");
  EXPECT_EQ(workbench.CommandParameter, "kept");
  EXPECT_EQ(workbench.SealCode, "");
  EXPECT_EQ(workbench.ServerSealCode, "");
  // None of the storing commands shows a message.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(CommandChannel, Command52RepliesWithThePictureAsBase64) {
  OpenDocument();
  // The picture is built with an explicit length of 13 so its NUL byte is kept, and the Base64
  // reply must carry it.
  const std::string picture("BM\0\x01\x02 picture", 13);
  WriteFile(workbench.SealImage, picture);
  // With "false", command 52 replies with the seal image file's bytes in Base64.
  Command(52, "false");
  EXPECT_EQ(Received(), std::vector<std::string>{"reply <r id=\"2\"><m>" +
                                                 engine::EncodeStream(picture) + "</m></r>"});
  Command(52, "1");  // the annotation picture has not been written
  EXPECT_EQ(Received(), std::vector<std::string>{"reply <r id=\"2\"><m>FALSE</m></r>"});
}

TEST_F(CommandChannel, FailuresAreShownAndChangeNothing) {
  OpenDocument();
  // Each nested entity repeats the one before ten times, so &lol3; would expand to 100 copies of
  // "lol" if the DTD were read.
  const std::string laughs =
      "<!DOCTYPE c [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>";
  const struct {
    std::string text;
    std::string message;  // the start of the text shown
    // When read is true, the id and m were parsed and the failure came later, from the parameter.
    // Such a message still counts as a command.
    bool read;            // the message itself could be read
  } cases[] = {
      {"not xml at all", "Invalid command message: ", false},
      {"<c id=\"29\"></c>", "Node \"m\" not found", false},
      {"<c id=\"2x\"><m></m></c>", "'2x' is not a valid integer value", false},
      {"<c id=\"6\"><m>3</m></c>", "List index out of bounds (1)", true},
      {"<c id=\"6\"><m>3;x</m></c>", "'x' is not a valid integer value", true},
      {"<c id=\"5\"><m>5;;7</m></c>", "'' is not a valid integer value", true},
      {"<c id=\"2\"><m>C:\\t.pdf</m></c>", "List index out of bounds (1)", true},
      {"<c id=\"14\"><m>yes</m></c>", "'yes' is not a valid boolean value", true},
      {"<c id=\"50\"><m>" + std::string(10 << 20, '9') + "</m></c>",
       "'9999999999999999999999999999999999999999...' is not a valid integer value", true},
      {std::string(100000, '<') + "c", "Invalid command message: ", false},
      {laughs + "<c id=\"44\"><m>&lol3;</c>", "Invalid command message: ", false},
  };
  // Set beforehand so that a failing command 44 can be seen to leave the entry name unchanged.
  workbench.ZipEntryName = "before.pdf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    // Each case first stores "before" as the last parameter, drains the reply and the messages,
    // and sets a seal code. What follows then shows only the effects of the failing text.
    Command(29, "before");
    Received();
    ForgetMessages();
    workbench.SealCode = "S1";
    // A failure returns 0 to the sender, shows one information message, and sends nothing to the
    // host.
    EXPECT_EQ(Send(c.text), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].first.substr(0, c.message.size()), c.message);
    EXPECT_EQ(Messages()[0].second, workbench::msInformation);
    EXPECT_TRUE(Received().empty());
    // The command 6 cases fail before AllowPrintNumber is set, so it stays 0.
    EXPECT_EQ(workbench.AllowPrintNumber, 0);
    // A message that cannot be read does not count as a command.
    EXPECT_EQ(workbench.CommandParameter == "before", !c.read);
    EXPECT_EQ(workbench.SealCode == "S1", !c.read);
  }
  EXPECT_EQ(workbench.ZipEntryName, "before.pdf");
  EXPECT_TRUE(workbench.DocumentOpen);

  // No DTD is read: the entities stay text, nothing grows.
  ForgetMessages();
  // The same entities in a well-formed message are kept as literal text, so the entry name is
  // exactly "&lol3;".
  EXPECT_EQ(Send(laughs + "<c id=\"44\"><m>&lol3;</m></c>"), 0);
  EXPECT_EQ(workbench.ZipEntryName, "&lol3;");
  // A 10 MB parameter is taken whole.
  EXPECT_EQ(Command(44, std::string(10 << 20, 'n')), 0);
  EXPECT_EQ(workbench.ZipEntryName.size(), size_t(10 << 20));
  EXPECT_TRUE(Messages().empty());
  // And the workbench still answers.
  EXPECT_EQ(Command(29, ""), 0);
  EXPECT_EQ(Received(), std::vector<std::string>{"reply <r id=\"2\"><m>1</m></r>"});
}

TEST_F(CommandChannel, TimerSendsItsHostCommandAfterTheMessageHasReturned) {
  // Each timer tag maps to one host command: tag 25 sends 32853 and tag 57 sends 32873.
  for (const auto& [tag, command] : {std::pair{25, 32853}, std::pair{57, 32873}}) {
    workbench.StartCommandTimer(tag);
    EXPECT_EQ(workbench.CommandTimerTag, tag);
    // Starting the timer sends nothing at once. The host command comes only from the timer
    // message.
    EXPECT_TRUE(Received().empty());
    // The loop pumps this thread's messages until the timer fires, for at most five seconds,
    // sleeping 1 ms between rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> received;
    while (received.empty() && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      received = Received();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(received, std::vector<std::string>{"command " + std::to_string(command) + " 1"});
    // Firing clears the tag back to 0.
    EXPECT_EQ(workbench.CommandTimerTag, 0);
    // One shot.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_TRUE(Received().empty());
  }
}

TEST(CommandChannelRemote, CommandsFromASecondProcessThroughTheReaderHost) {
  TempDir folder;
  // The reader host runs as a second process, reads this script line by line and prints what it
  // records. $app and $form stand for the host's own handles.
  const RunResult run = seal::test::Run({ReaderHostPath()},
                                        "set AppHandle $app\n"
                                        "set ActiveFormHandle $form\n"
                                        "record\n"
                                        "remote <c id=\"29\"><m></m></c>\n"
                                        "record\n"
                                        "remote <c id=\"48\"><m/></c>\n"
                                        "set PageCount 12\n"
                                        "call LoadPDF \"" +
                                            folder.File("a.pdf") +
                                            "\"\n"
                                            "remote <c id=\"48\"><m/></c>\n"
                                            "printed 2\n"
                                            "remote <c id=\"6\"><m>3;1</m></c>\n"
                                            "get AllowPrintNumber\n"
                                            "record\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = OutputLines(run.out);
  // The nine lines are as follows. The id 1 reply sent when the form handle was set. Command 29's
  // result and its reply. Command 48's result before any document. The LoadPDF echo. Command 48's
  // result after loading, which is the page count 12. Command 6's result. The allowed count. The
  // host command that command 6 sent.
  ASSERT_EQ(lines.size(), 9u) << run.out;
  // The id 1 reply carries a window handle, which differs per run, so only its start is compared.
  EXPECT_EQ(lines[0].rfind("reply <r id=\"1\"><m>", 0), 0u);
  EXPECT_EQ(lines[1], "remote=0");
  EXPECT_EQ(lines[2], "reply <r id=\"2\"><m>1</m></r>");
  EXPECT_EQ(lines[3], "remote=0");  // no document yet
  EXPECT_EQ(lines[4], "LoadPDF=" + folder.File("a.pdf"));
  EXPECT_EQ(lines[5], "remote=12");
  EXPECT_EQ(lines[6], "remote=1");  // 3 allowed, 2 printed
  EXPECT_EQ(lines[7], "AllowPrintNumber=3");
  EXPECT_EQ(lines[8], "command 32799 1");
}

// The transfer rows from a second process: the document leaves as Base64 text, comes back as a
// new file the reader is told to open, is copied, and is rebuilt from the pages the reader
// renders.
TEST(CommandChannelRemote, DocumentsTravelBetweenProcesses) {
  TempDir folder;
  const std::string working = folder.File("working.pdf");
  CopySample(working);
  const std::string bytes = ReadFile(working);
  // The Base64 text with its line breaks removed, so the whole document fits on one script line.
  std::string oneLine;
  for (char c : engine::EncodeStream(bytes))
    if (c != '\r' && c != '\n') oneLine += c;
  const RunResult run = seal::test::Run({ReaderHostPath()},
                                        "set AppHandle $app\n"
                                        "set ActiveFormHandle $form\n"
                                        "call LoadPDF \"" +
                                            working +
                                            "\"\n"
                                            "set PageCount 2\n"
                                            "pages 120 80\n"
                                            "record\n"
                                            "remote <c id=\"9\"><m/></c>\n"
                                            "record\n"
                                            "remote <c id=\"10\"><m>" +
                                            oneLine +
                                            "</m></c>\n"
                                            "get TempVariable\n"
                                            "record\n"
                                            "remote <c id=\"2\"><m>" +
                                            folder.File("copy.pdf") +
                                            ";0</m></c>\n"
                                            "remote <c id=\"2\"><m>" +
                                            folder.File("pages.pdf") +
                                            ";2</m></c>\n"
                                            "record\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The Base64 reply's line breaks split it over several lines of the record (and the host's
  // text-mode output doubles their CR): the text is compared without them.
  std::string flat;
  for (char c : run.out)
    if (c != '\r' && c != '\n') flat += c;
  EXPECT_NE(flat.find("reply <r id=\"2\"><m>" + oneLine + "</m></r>"), std::string::npos);
  // The search starts after the Base64 reply, so that the split into lines below begins at the
  // first "remote=" line that follows it.
  const size_t textAt = run.out.find("</m></r>", run.out.find("reply <r id=\"2\"><m>"));
  ASSERT_NE(textAt, std::string::npos) << run.out;
  const std::vector<std::string> lines =
      OutputLines(run.out.substr(run.out.find("remote=", textAt)));
  ASSERT_EQ(lines.size(), 8u) << run.out;
  // The eight lines are as follows. Command 10's result. The stored TempVariable. The open command
  // to the host. Two results for command 2. The host command for the rebuild. One line for each
  // rendered page.
  EXPECT_EQ(lines[0], "remote=0");
  ASSERT_EQ(lines[1].rfind("TempVariable=", 0), 0u);
  const std::string opened = lines[1].substr(std::string("TempVariable=").size());
  // The returned document is written to a new file whose name contains ".vqt.pdf". That file's
  // path is what TempVariable holds.
  EXPECT_NE(opened.find(".vqt.pdf"), std::string::npos) << opened;
  EXPECT_EQ(lines[2], "command 32793 1");
  EXPECT_EQ(lines[3], "remote=0");
  EXPECT_EQ(lines[4], "remote=0");
  EXPECT_EQ(lines[5], "command 32861 1");
  EXPECT_EQ(lines[6], "page 1 120x80");
  EXPECT_EQ(lines[7], "page 2 120x80");
  // Mode 0 of command 2 copies the open document unchanged.
  EXPECT_EQ(ReadFile(folder.File("copy.pdf")), bytes);
  const std::string pages = ReadFile(folder.File("pages.pdf"));
  // Mode 2 writes a new PDF 1.3 file built from the rendered pages.
  EXPECT_EQ(pages.rfind("%PDF-1.3", 0), 0u);
  // The page folder went with the workbench, so the opened file is checked by name only; the
  // two pages are the rendered bitmaps' size.
  EXPECT_NE(pages.find("0 0 120 80"), std::string::npos);
}

}  // namespace
}  // namespace seal::test
