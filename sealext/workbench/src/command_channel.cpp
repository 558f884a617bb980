// The command channel: WM_COPYDATA command messages, host commands and the command timer.
#include "workbench/command_channel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <utility>

#include "engine/packet_codec.h"
#include "platform/file.h"
#include "workbench/frm_pdf.h"

namespace seal::workbench {
namespace {

// Failure texts quote what they could not read; a hostile parameter may be megabytes long.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  if (text.size() <= kShown) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kShown)) + "...'";
}

class TStringWriter : public pugi::xml_writer {
 public:
  explicit TStringWriter(std::string& out) : m_out(out) {}
  void write(const void* data, size_t size) override {
    m_out.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& m_out;
};

constexpr unsigned kRawOutput =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

bool EqualsLowerCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         });
}

// Digits to a number that saturates: anything too large is beyond every page count.
int64_t PageNumber(std::string_view digits) {
  int64_t n = 0;
  for (char c : digits) n = std::min<int64_t>(n * 10 + (c - '0'), INT64_C(1) << 40);
  return n;
}

}  // namespace

std::string CommandText(const COPYDATASTRUCT* data) {
  if (!data || !data->lpData) return {};
  const char* bytes = static_cast<const char*>(data->lpData);
  return std::string(bytes, strnlen(bytes, data->cbData));
}

TCommandMessage ParseCommandMessage(std::string_view text) {
  pugi::xml_document document;
  // UTF-8 is the parser's own form, so ANSI bytes pass through unconverted. No DTD is read and
  // no entity is expanded.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) throw ECommandError(std::string("Invalid command message: ") + parsed.description());
  const pugi::xml_node root = document.document_element();
  TCommandMessage message;
  message.Id = ParseInteger(root.attribute("id").value());
  const pugi::xml_node m = root.child("m");
  if (!m) throw ECommandError("Node \"m\" not found");
  message.Parameter = m.text().get();
  return message;
}

std::string ReplyText(int id, std::string_view value) {
  pugi::xml_document frame;
  pugi::xml_node root = frame.append_child("r");
  root.append_attribute("id") = id;
  root.append_child("m");
  std::string skeleton;
  TStringWriter skeletonWriter(skeleton);
  frame.save(skeletonWriter, "", kRawOutput, pugi::encoding_utf8);
  const size_t close = skeleton.rfind("</m>");

  // The value is escaped a slice at a time: a whole document as reply costs one copy of it in
  // the message text, not three.
  std::string text;
  text.reserve(skeleton.size() + value.size() + 64);
  text.append(skeleton, 0, close);
  TStringWriter writer(text);
  pugi::xml_document slice;
  pugi::xml_node pcdata = slice.append_child(pugi::node_pcdata);
  constexpr size_t kSlice = 1 << 16;
  for (size_t at = 0; at < value.size(); at += kSlice) {
    const size_t n = std::min(kSlice, value.size() - at);
    pcdata.set_value(value.data() + at, n);
    slice.save(writer, "", kRawOutput, pugi::encoding_utf8);
  }
  text.append(skeleton, close);
  return text;
}

int32_t ParseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "+-5" and "--5" are not numbers; from_chars takes a '-' of its own only.
  const bool signs = digits.size() != text.size() && !digits.empty() && digits.front() == '-';
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || signs)
    throw ECommandError(Quoted(text) + " is not a valid integer value");
  return value;
}

bool ParseBoolean(std::string_view text) {
  if (EqualsLowerCase(text, "true")) return true;
  if (EqualsLowerCase(text, "false")) return false;
  try {
    return ParseInteger(text) != 0;
  } catch (const ECommandError&) {
    throw ECommandError(Quoted(text) + " is not a valid boolean value");
  }
}

TParameterList::TParameterList(std::string_view parameter) {
  size_t start = 0;
  for (;;) {
    const size_t separator = parameter.find(';', start);
    if (separator == std::string_view::npos) {
      // A separator at the very end adds no empty item.
      if (start < parameter.size() || m_items.empty())
        m_items.emplace_back(parameter.substr(start));
      break;
    }
    m_items.emplace_back(parameter.substr(start, separator - start));
    start = separator + 1;
  }
}

const std::string& TParameterList::Item(size_t index) const {
  if (index >= m_items.size())
    throw ECommandError("List index out of bounds (" + std::to_string(index) + ")");
  return m_items[index];
}

TPageList NormalisePageList(std::string_view pages, int32_t pageCount) {
  TPageList result;
  if (pages.find_first_not_of("0123456789,-") != std::string_view::npos)
    return {TPageList::plSyntax, {}};
  bool beyond = false;
  size_t start = 0;
  while (start <= pages.size()) {
    size_t comma = pages.find(',', start);
    if (comma == std::string_view::npos) comma = pages.size();
    const std::string_view item = pages.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    const size_t dash = item.find('-');
    const std::string_view first = item.substr(0, dash);
    const std::string_view last = dash == std::string_view::npos ? first : item.substr(dash + 1);
    if (first.empty() || last.empty() || last.find('-') != std::string_view::npos)
      return {TPageList::plSyntax, {}};
    const int64_t from = PageNumber(first), to = PageNumber(last);
    if (from > pageCount || to > pageCount) beyond = true;
    result.Normalised += std::to_string(from) + "," + std::to_string(to) + ",";
  }
  // The syntax of every item is judged before the range.
  if (beyond) result = {TPageList::plBeyondPageCount, {}};
  return result;
}

// The workbench's side.

namespace {

void ReplyFileAsBase64(const TfrmPDF& workbench, const std::string& path) {
  if (GetFileAttributesW(win::Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    workbench.SendReply(kReplyAnswer, "FALSE");
    return;
  }
  workbench.SendReply(kReplyAnswer, engine::EncodeStream(platform::ReadWholeFile(path)));
}

// One row of the dispatch table. result holds the message result as it stands, so that a
// failure part-way leaves what was already decided.
void RunCommand(TfrmPDF& w, int32_t id, const std::string& parameter, LRESULT& result) {
  const bool open = w.DocumentOpen;
  switch (id) {
    case 0:
      w.SendHostCommand(hcCommand0);
      break;
    case 1:
      w.TempVariable = parameter;
      w.SendHostCommand(hcOpenFile);
      break;
    case 2: {
      if (!open) {
        result = 1;
        break;
      }
      const TParameterList items(parameter);
      const std::string& target = items.Item(0);
      const int32_t mode = items.Integer(1);
      if (mode == 0) result = w.CopyDocument(target);
      if (mode == 2) result = w.BuildImagePdf(target);
      break;
    }
    case 3:
      result = w.OpenFromUrl(TParameterList(parameter).Item(0));
      break;
    case 4:
      // Nothing was sent, so not the result of a sent document.
      result = open ? w.UploadDocument(parameter) : 1;
      break;
    case 5:
      if (open) {
        const TParameterList items(parameter);
        items.Integer(1);  // must be a number; its value is not used
        w.PrintPages(items.Item(0));
      }
      break;
    case 6: {
      if (!open) {
        result = -1;
        break;
      }
      const TParameterList items(parameter);
      const int32_t allowed = items.Integer(0);
      items.Integer(1);
      result = w.PrintCopies(allowed);
      break;
    }
    case 7:
      if (open) w.PrintForLogin(parameter);
      break;
    case 8:
      if (open) w.SendHostCommand(hcCommand8);
      break;
    case 9:
      result = open ? w.ReplyDocumentAsBase64() : 1;
      break;
    case 10:
      w.OpenFromBase64(parameter);
      break;
    case 11:
      if (open) w.SendHostCommand(hcCommand11);
      break;
    case 14:
      w.SendHostCommand(hcCommand14, ParseBoolean(parameter) ? 1 : 2);
      break;
    case 29:
      w.SendReply(kReplyAnswer, "1");
      break;
    case 41:
      w.StoredFlag41 = ParseBoolean(parameter);
      break;
    case 43:
      w.ZipTransfer = ParseInteger(parameter) != 0;
      break;
    case 44:
      w.ZipEntryName = parameter;
      break;
    case 45:
      w.StoredFlag45 = ParseBoolean(parameter);
      break;
    case 46:
      if (open) w.SendHostCommand(hcCommand46);
      break;
    case 47:
      w.SendReply(kReplyAnswer, open ? "" : "Null");
      break;
    case 48:
      result = open ? w.PageCount : 0;
      break;
    case 49:
      result = open ? w.CurrentPage : 0;
      break;
    case 50:
      if (open) {
        const int32_t page = ParseInteger(parameter);
        if (page <= w.PageCount) {
          w.CurrentPage = page;
          w.SendHostCommand(hcShowPage);
        }
      }
      break;
    case 51:
      w.SendReply(kReplyAnswer, open ? w.SourceFileName : std::string());
      break;
    case 52:
      if (!open)
        w.SendReply(kReplyAnswer, "FALSE");
      else
        ReplyFileAsBase64(w, ParseBoolean(parameter) ? w.AnnotImage : w.SealImage);
      break;
    case 53:
      w.LogDocumentId = parameter;
      break;
    case 54:
      w.LogDocumentName = parameter;
      break;
    case 55:
      if (open) {
        const int32_t which = ParseInteger(parameter);
        if (which == 0) result = w.SignatureCount();
        if (which == 1) result = w.SealsAdded;
      }
      break;
    case 56:
      w.SendHostCommand(w.SealType == 7 ? hcSealKindComment : hcSealKindOther);
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 27:
      w.SealingCommand(id, parameter, result);
      break;
    case 25:
    case 26:
      w.ServerCommand(id, parameter, result);
      break;
    case 34:
    case 57:
      w.BarcodeCommand(id, parameter, result);
      break;
    default:
      break;
  }
}

}  // namespace

void TfrmPDF::SendHostCommand(int command, LPARAM lParam) const {
  SendMessageW(static_cast<HWND>(LongToHandle(AppHandle)), WM_COMMAND, WPARAM(command), lParam);
}

LRESULT TfrmPDF::HandleCommandMessage(const COPYDATASTRUCT* data) {
  LRESULT result = 0;
  std::string failure;
  try {
    const TCommandMessage message = ParseCommandMessage(CommandText(data));
    // The row works on its own copy: a command message that arrives while a host command or a
    // dialog runs replaces the kept one.
    CommandParameter = message.Parameter;
    SealCode.clear();
    ServerSealCode.clear();
    RunCommand(*this, message.Id, message.Parameter, result);
    return result;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unknown failure";
  }
  // Nothing may leave the window procedure, not even a failure to show the failure.
  try {
    Ui().ShowMessage(failure, msInformation);
  } catch (...) {
  }
  return result;
}

void TfrmPDF::StartCommandTimer(int tag) {
  CommandTimerTag = tag;
  SetTimer(Handle(), kCommandTimerId, 1, nullptr);
}

void TfrmPDF::OnCommandTimer() {
  // One shot: the host command goes after the command message has returned.
  KillTimer(Handle(), kCommandTimerId);
  const int tag = std::exchange(CommandTimerTag, 0);
  if (tag == 25) SendHostCommand(hcServerSeal);
  if (tag == 57) SendHostCommand(hcPlaceQrCode);
}

}  // namespace seal::workbench
