#pragma once
// The command channel's texts: command messages in, reply messages out, and the parameter forms
// the commands read (";" lists, integers, booleans, print page lists). Pure functions; the
// workbench window acts on what they return.
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace seal::workbench {

// A command message or parameter that cannot be read. The text is shown to the user as it is.
class ECommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Host commands: WM_COMMAND identifiers the reader acts on.
enum THostCommand : int {
  hcOpenFile = 32793,       // open the file named by TempVariable
  hcShowPage = 32783,       // show page CurrentPage
  hcPrint = 32799,          // lParam kPrintAllPages or kPrintPageList
  hcPlaceUnitSeal = 32849,  // interactive placement
  hcPlacePersonalSign = 32850,
  hcPlaceComment = 32870,
  hcServerSeal = 32853,   // after command 25, from the timer
  hcPlaceQrCode = 32873,  // after command 57, from the timer
  hcChooseCommentPages = 32874,
  hcRenderPages = 32861,  // every page into its page file
  // Forwarded for the reader's own use.
  hcCommand0 = 32796,
  hcCommand8 = 32791,
  hcCommand11 = 401,
  hcCommand14 = 419,  // lParam 1 true, 2 false
  hcCommand46 = 32860,
  hcSealKindOther = 9000,  // command 56
  hcSealKindComment = 9001,
};
constexpr LPARAM kPrintAllPages = 1;
constexpr LPARAM kPrintPageList = 2;

// Reply ids.
constexpr int kReplyWindowHandle = 1;
constexpr int kReplyAnswer = 2;

struct TCommandMessage {
  int32_t Id = 0;
  std::string Parameter;  // text of the root's child m
};

// The text of a copy-data record: up to its NUL, never past cbData bytes; empty for no data.
std::string CommandText(const COPYDATASTRUCT* data);

// Reads id and m. Throws ECommandError for text that is not XML, a missing or non-numeric id
// and a missing m. The bytes are taken as they are (ANSI), whatever the declaration says.
TCommandMessage ParseCommandMessage(std::string_view text);

// The reply message's text: <r id="id"><m>value</m></r>, without XML declaration.
std::string ReplyText(int id, std::string_view value);

// A decimal 32-bit integer with an optional sign and nothing else; throws ECommandError naming
// the text for anything else, out-of-range numbers included.
int32_t ParseInteger(std::string_view text);
// "true"/"false" in any case, or an integer (0 false, anything else true); else throws.
bool ParseBoolean(std::string_view text);

// A parameter split at ";": empty items between separators count, a separator at the very end
// adds none, a text without separator is one item.
class TParameterList {
 public:
  explicit TParameterList(std::string_view parameter);
  size_t Count() const { return m_items.size(); }
  // Item n; throws ECommandError when there is none.
  const std::string& Item(size_t index) const;
  int32_t Integer(size_t index) const { return ParseInteger(Item(index)); }

 private:
  std::vector<std::string> m_items;
};

// A print page list ("1,3,5-12") as the reader takes it: each item as start "," end ",", in the
// given order. Empty items are skipped, so the result may be empty.
struct TPageList {
  enum TStatus { plValid, plSyntax, plBeyondPageCount };
  TStatus Status = plValid;
  std::string Normalised;
};
TPageList NormalisePageList(std::string_view pages, int32_t pageCount);

}  // namespace seal::workbench
