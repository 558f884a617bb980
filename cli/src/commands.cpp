/*
 * Runs the command-line tool's commands on a PDF: read-only ones (info, hash, count, list, verify)
 * inspect the file through the merge library and print a table or versioned JSON, while writing
 * ones (merge, merge-by-name, copy-seals, append, stamp, sign) change it. RunCommand is the entry
 * point: it turns "-" input into a temporary file, refuses inputs without a PDF header, dispatches
 * through RunOn and rewrites any error so that it names the file the user gave rather than a
 * temporary copy. Writing commands go through WriteCommand, which checks certification unless
 * forced, lets OutputCopy move the work onto a copy when -o is given, and commits that copy only
 * when the body reports success. Read commands first settle the document password through
 * DocumentPassword, which may prompt once.
 */
#include "commands.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/crypto.h"
#include "engine/packet_codec.h"
#include "engine/pdf_file.h"
#include "merge/inspect.h"
#include "merge/merge.h"
#include "merge/stamp.h"
#include "output.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/temp.h"
#include "update_check.h"

namespace seal::cli {
namespace {

namespace fs = std::filesystem;

// Raised when a key is renamed or changes meaning; adding keys keeps it.
constexpr int kJsonVersion = 1;

// Plain date and time for tables; a zero time gives an empty string rather than a row of zeros.
std::string DateText(const platform::DateTime& t) {
  if (t.IsZero()) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// ISO 8601 with the local zone's offset, for JSON readers.
std::string LocalIsoTime(const platform::DateTime& t) {
  if (t.IsZero()) return "";
  // The offset is asked for this particular time, not for the present moment.
  const int offset = platform::UtcOffsetMinutes(t);
  const int a = offset < 0 ? -offset : offset;
  char buf[48];
  // Each field is cut to its printed width, so the text always fits the buffer. The offset prints
  // as hours and minutes: -330 minutes gives a = 330 and "-05:30".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year % 10000,
                t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100,
                offset < 0 ? '-' : '+', a / 60 % 100, a % 60);
  return buf;
}

// A seal record's time text ("2024-01-02 03:04:05") in ISO 8601, or as it is when it is not
// in that form.
std::string IsoTimeText(const std::string& text) {
  platform::DateTime t;
  // All six fields must scan and form a valid date. "2024-01-02 03:04:05" in a zone at +60 minutes
  // becomes "2024-01-02T03:04:05+01:00", while "2024-13-01 00:00:00" fails the check and comes
  // back unchanged.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second) == 6 &&
      platform::IsValidDate(t))
    return LocalIsoTime(t);
  return text;
}

// A comma list of page numbers as numbers.
std::vector<int64_t> PageNumbers(const std::string& list) {
  std::vector<int64_t> out;
  int64_t n = 0;
  bool digits = false;
  // The trailing comma flushes the last number, so "1,2" yields 1 and 2 just as "1,2," does.
  for (char c : list + ",") {
    // Digits stop counting once n reaches 2^40, so a long run of digits cannot overflow.
    // Characters other than digits and commas are skipped, so "1, 2" gives 1 and 2 but "1 2" gives
    // 12.
    if (c >= '0' && c <= '9' && n < (int64_t(1) << 40)) {
      n = n * 10 + (c - '0');
      digits = true;
    } else if (c == ',') {
      // An empty item such as the middle of "1,,2" adds nothing.
      if (digits) out.push_back(n);
      n = 0;
      digits = false;
    }
  }
  return out;
}

// What a person calls a seal of this operation kind.
std::string KindName(int operationKind) {
  // Only kinds 3 and 9 have their own names; every other value, including unknown ones, is
  // reported as a unit seal.
  switch (operationKind) {
    case 3:
      return "straddle seal";
    case 9:
      return "seal on several pages";
    default:
      return "unit seal";
  }
}

// Terminal text is UTF-8 whatever the library's code page.
std::string Show(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

// A description or library given as a file of XML, a file of Base64, or Base64 text itself.
std::string AsBase64Argument(const std::string& arg) {
  std::error_code ec;
  if (fs::is_regular_file(arg, ec)) {
    std::string text = platform::ReadWholeFile(arg);
    // Leading blanks and byte-order-mark bytes are skipped. A file whose first remaining character
    // is '<' is taken as XML and encoded; any other file content is returned unchanged as Base64.
    size_t i = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (i != std::string::npos && text[i] == '<') return engine::EncodeStream(text);
    return text;
  }
  // Anything that is not a regular file is taken to be the Base64 text itself.
  return arg;
}

// PDF files start with their header within the first kilobyte.
bool LooksLikePdf(const std::string& path) {
  // Anything else (missing, a pipe, a device) is refused with its own reason by the open.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  char head[1024];
  in.read(head, sizeof head);
  // gcount limits the search to the bytes actually read, so a file shorter than 1 KB is checked
  // only over its own length and an empty file is refused. The header may sit anywhere in the
  // first 1024 bytes.
  return std::string_view(head, size_t(in.gcount())).find("%PDF-") != std::string_view::npos;
}

// "-" as input: standard input saved to a temporary file, removed afterwards.
class InputCopy {
 public:
  // Only the argument "-" triggers the copy; any other path is left in `file` untouched.
  explicit InputCopy(std::string& file) {
    if (file != "-") return;
    m_temp = platform::CreateTempFile(".pdf");
    // Binary mode makes the bytes pass through unchanged on platforms that translate line ends.
    platform::SetBinary(platform::Stream::Input);
    std::ofstream out(m_temp, std::ios::binary | std::ios::trunc);
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) out.write(buf, std::streamsize(n));
    out.close();
    if (std::ferror(stdin) || !out) throw std::runtime_error("cannot read standard input");
    // The caller's path changes only after the whole input has been written.
    file = m_temp;
  }
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;
  ~InputCopy() {
    std::error_code ec;
    if (!m_temp.empty()) fs::remove(m_temp, ec);
  }
  // RunCommand uses this to send a writing command's result to standard output by default.
  bool Active() const { return !m_temp.empty(); }

 private:
  std::string m_temp;
};

// -o: work on a copy beside the output; it replaces the output file only when the command
// succeeded. The copy has a random name, is created exclusively with mode 0600 and is removed
// on every failure and when the command is interrupted. "-" sends the result to standard
// output, through a copy in the temporary folder.
class OutputCopy {
 public:
  OutputCopy(std::string& file, const std::string& output) : m_output(output) {
    if (output.empty()) return;
    const fs::path out(output);
    // For the output "out/doc.pdf" the copy's name starts with ".doc.pdf." and ends with ".tmp";
    // CreateTempFileIn supplies the rest of the name.
    std::string prefix(1, '.');
    prefix.append(out.filename().string()).push_back('.');
    if (output == "-") {
      m_temp = platform::CreateTempFile(".pdf");
    } else {
      std::error_code ec;
      // A missing folder is reported before any file is created. An empty parent means the current
      // folder.
      if (!out.parent_path().empty() && !fs::is_directory(out.parent_path(), ec))
        throw std::runtime_error("cannot write " + output + ": the folder " +
                                 out.parent_path().string() + " does not exist");
      // The copy sits in the output's own folder, so the final rename does not cross file systems,
      // which std::filesystem::rename cannot do.
      m_temp = platform::CreateTempFileIn(out.parent_path().string(), prefix, ".tmp");
    }
    // This is registered before copying, so an interrupt during the copy also removes the partial
    // file.
    m_interrupt = std::make_unique<platform::RemoveOnInterrupt>(m_temp);
    try {
      platform::File from = platform::File::Open(file, platform::OpenMode::ReadOnly);
      platform::File to = platform::File::Open(m_temp, platform::OpenMode::ReadWriteDenyWrite);
      Progress progress("copying");
      const int64_t total = from.Size();
      std::string block(size_t(1) << 20, '\0');
      // The file is copied in 1 MiB blocks at increasing offsets until ReadAt returns 0, and
      // progress is reported against the source size.
      for (int64_t at = 0;;) {
        const size_t n = from.ReadAt(at, block.data(), block.size());
        if (n == 0) break;
        to.WriteAt(at, block.data(), n);
        at += int64_t(n);
        progress.Update(at, total);
      }
    } catch (...) {
      Remove();
      throw;
    }
    // From here on the command body works on the copy, and the original stays as it was until
    // Commit.
    file = m_temp;
  }
  // Without -o there is no copy and the command has already written into its file.
  void Commit() {
    if (m_temp.empty()) return;
    if (m_output == "-") {
      // For "-" the whole result is read into memory, written to standard output, and the copy is
      // deleted instead of renamed.
      const std::string bytes = platform::ReadWholeFile(m_temp);
      platform::SetBinary(platform::Stream::Output);
      if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
          std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write the result to standard output");
      Remove();
      return;
    }
    // An existing output keeps its permissions; a new one gets what the umask allows.
    std::error_code ec;
    auto status = fs::status(m_output, ec);
    fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
    if (!ec && fs::is_regular_file(status)) {
      perms = status.permissions();
    } else {
      perms = static_cast<fs::perms>(platform::NewFileMode());
    }
    // The three-argument form throws on failure. The copy then stays in m_temp, and the destructor
    // removes it.
    fs::permissions(m_temp, perms);
    // The rename replaces any existing output file in one step.
    fs::rename(m_temp, m_output);
    // Clearing the path stops the destructor from deleting the file that now is the output.
    m_temp.clear();
  }
  // This removes the copy whenever Commit was not reached, for example after a failed command or
  // an exception.
  ~OutputCopy() { Remove(); }

 private:
  void Remove() {
    std::error_code ec;
    if (!m_temp.empty()) fs::remove(m_temp, ec);
    m_temp.clear();
  }

  // An empty m_output means no -o was given; an empty m_temp means there is nothing left to
  // remove.
  std::string m_output, m_temp;
  std::unique_ptr<platform::RemoveOnInterrupt> m_interrupt;
};

// mingw-w64 formats with its C99 printf (as std::printf does there), not the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define SEAL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define SEAL_PRINTF_FORMAT printf
#endif
// The attribute lets the compiler check the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(SEAL_PRINTF_FORMAT, 1, 2)));
std::string Format(const char* format, ...) {
  // Text longer than 1023 characters is cut short by vsnprintf.
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Each placed seal gets one line with its rectangle as corners: x=100, y=200, width=50, height=40
// gives [100 200 150 240].
std::string Placed(const merge::MergeReport& r) {
  std::string out;
  for (auto& p : r.placed) {
    out += Format("added %s %s on page %d at [%d %d %d %d]%s\n", KindName(p.operationKind).c_str(),
                  Show(p.sealId).c_str(), p.page, p.x, p.y, p.x + p.width, p.y + p.height,
                  p.imageEmbedded ? "" : " (record only, picture not embedded)");
  }
  // The count is the file's growth from the report's sizes before and after the merge.
  out += Format("%lld bytes appended\n", static_cast<long long>(r.sizeAfter - r.sizeBefore));
  return out;
}

// A writing command's result and what it has to say; the text is printed only once the file
// is in place, so no success line comes before a failure.
struct WriteResult {
  // Only rc 0 lets WriteCommand commit the output copy.
  int rc = 0;
  std::string message;
};

WriteResult MergeResult(const merge::MergeReport& r) {
  // Done with nothing placed (a straddle over too few pages) is still nothing added.
  if (r.result == 0 && !r.placed.empty()) return {0, Placed(r)};
  // A non-zero result or an empty list of placed seals both give rc 1, so the copy is dropped and
  // the output is left unchanged.
  return {1, "nothing to add\n"};
}

// The order matters: the certification check comes first, so a refused file costs no copy; then
// the copy is made, the body runs on it, and only an rc of 0 commits it. If Commit throws, the
// message is never printed.
int WriteCommand(Context& ctx, merge::WriteKind kind, const std::function<WriteResult()>& body) {
  // --force skips the check on whether the file's certification allows this kind of change.
  if (!ctx.force) merge::CheckCertification(ctx.file, kind);
  OutputCopy copy(ctx.file, ctx.output);
  WriteResult r = body();
  if (r.rc == 0) copy.Commit();
  // With the PDF on standard output, the report goes to standard error.
  std::fputs(r.message.c_str(), ctx.output == "-" ? stderr : stdout);
  return r.rc;
}

// The password that opens the file for reading: the one given, else the empty user password,
// else one asked for. An encrypted file none of them opens fails here, saying what to do.
std::string DocumentPassword(const Context& ctx) {
  // Each attempt opens the file afresh and returns an empty string when the file is not encrypted
  // or this password decrypts it.
  auto problem = [&](const std::string& password) {
    platform::File file = platform::File::Open(ctx.file, platform::OpenMode::ReadOnly);
    engine::TPDFFile pdf;
    pdf.SetPassword(password);
    pdf.Open(file);
    return pdf.IsEncrypted() && !pdf.CanDecrypt() ? pdf.DecryptionProblem() : std::string();
  };
  // The engine's message is compared as text to tell a wrong password from any other decryption
  // problem.
  const std::string kRejected = "Invalid password";
  std::string password = ctx.documentPassword.value_or("");
  std::string why = problem(password);
  bool given = ctx.documentPassword.has_value();
  // The user is asked only when no password was given, the empty one was rejected and a prompt is
  // available, and this happens at most once.
  if (why == kRejected && !given && ctx.askPassword) {
    password = ctx.askPassword();
    why = problem(password);
    given = true;
  }
  if (why.empty()) return password;
  // Problems other than a wrong password fail at once without prompting.
  if (why != kRejected) throw std::runtime_error("cannot decrypt: " + why);
  // The message depends on whether a password was given or asked for.
  throw std::runtime_error(given ? "the password does not open this encrypted file"
                                 : "the file is encrypted: give its password with "
                                   "--password-file or PDFSEAL_PASSWORD");
}

// Every read command that inspects the file starts from these options, so all of them share the
// same password handling.
merge::InspectOptions ReadOptions(const Context& ctx) {
  merge::InspectOptions opt;
  opt.password = DocumentPassword(ctx);
  return opt;
}

// The JSON and the table carry the same facts; the JSON adds the format version.
int Info(Context& ctx) {
  auto r = merge::Inspect(ctx.file, ReadOptions(ctx));
  if (ctx.json) {
    Json j;
    j.BeginObject()
        .Key("version")
        .Num(kJsonVersion)
        .Key("file")
        .Str(Show(ctx.file))
        .Key("size")
        .Num(r.size)
        .Key("pages")
        .Num(r.pages)
        .Key("revisions")
        .Num(int64_t(r.revisions.size()))
        .Key("xref")
        .Str(r.xrefStream ? "stream" : "table")
        .Key("encrypted")
        .Bool(r.encrypted)
        .Key("signatures")
        .Num(int64_t(r.signatures.size()))
        .Key("seals")
        .Num(int64_t(r.seals.size()))
        .EndObject();
    std::puts(j.Text().c_str());
    return 0;
  }
  Table t;
  t.Row("File", Show(ctx.file));
  t.Row("Size", std::to_string(r.size) + " bytes");
  t.Row("Pages", std::to_string(r.pages));
  t.Row("Revisions", std::to_string(r.revisions.size()));
  t.Row("Cross-reference", r.xrefStream ? "stream" : "table");
  t.Row("Encrypted", r.encrypted ? "yes" : "no");
  t.Row("Signatures", std::to_string(r.signatures.size()));
  t.Row("Seals", std::to_string(r.seals.size()));
  t.Print(stdout);
  return 0;
}

int Hash(Context& ctx) {
  merge::HashResult r;
  const std::string password = DocumentPassword(ctx);
  {
    // The progress display is closed at the end of this block, before anything is printed.
    Progress progress("hashing");
    r = merge::FileHash(
        ctx.file, true, [&](int64_t done, int64_t total) { progress.Update(done, total); },
        password);
  }
  // Any non-zero result is reported with this one message.
  if (r.result != 0) throw std::runtime_error("the first seal record has no root element");
  if (ctx.json) {
    Json j;
    j.BeginObject()
        .Key("version")
        .Num(kJsonVersion)
        .Key("sha1")
        .Str(r.digest)
        .Key("length")
        .Num(r.prefixLength)
        .EndObject();
    std::puts(j.Text().c_str());
  } else {
    std::printf("%s  %lld bytes\n", r.digest.c_str(), static_cast<long long>(r.prefixLength));
  }
  return 0;
}

int Count(Context& ctx) {
  auto r = merge::Inspect(ctx.file, ReadOptions(ctx));
  if (ctx.json) {
    Json j;
    j.BeginObject()
        .Key("version")
        .Num(kJsonVersion)
        .Key("signatures")
        .Num(int64_t(r.signatures.size()))
        .Key("seals")
        .Num(int64_t(r.seals.size()))
        .EndObject();
    std::puts(j.Text().c_str());
  } else {
    Table t;
    t.Row("Signatures", std::to_string(r.signatures.size()));
    t.Row("Seals", std::to_string(r.seals.size()));
    t.Print(stdout);
  }
  return 0;
}

// Certificate times are printed with a trailing Z, unlike seal and signature times, which go
// through LocalIsoTime.
std::string IsoTime(const platform::DateTime& t) {
  if (t.IsZero()) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// -1 means before the validity period, 0 within it and 1 after it. Any other value, such as the 2
// used when there is no time, is shown as "unknown".
const char* ValidityText(int where) {
  switch (where) {
    case 0:
      return "valid";
    case -1:
      return "not yet valid";
    case 1:
      return "expired";
  }
  return "unknown";
}

// The certificate's own name: its common name, else the whole subject.
std::string CertificateName(const engine::CertificateInfo& c) {
  return c.commonName.empty() ? c.subject : c.commonName;
}

// Without a certificate the signer name is empty.
std::string SignerName(const engine::SignatureVerdict& v) {
  return v.hasCertificate ? CertificateName(v.certificate) : "";
}

// One layout for a certificate wherever one is shown; `atSigning` is where the signing time
// lies in its validity period (2: no time to compare).
void CertificateRows(Table& t, const engine::CertificateInfo& c, int atSigning) {
  t.Row("Signer", CertificateName(c));
  t.Row("Subject", c.subject);
  t.Row("Issuer", c.issuer);
  t.Row("Serial", c.serial);
  t.Row("Validity", IsoTime(c.notBefore) + " to " + IsoTime(c.notAfter));
  // A seal passes 2 here, so its table has no "At signing" row.
  if (atSigning != 2) t.Row("At signing", ValidityText(atSigning));
  t.Row("Now", ValidityText(c.now));
}

void CertificateJson(Json& j, bool has, const engine::CertificateInfo& c, int atSigning) {
  j.Key("certificate");
  if (!has) {
    j.Null();
    return;
  }
  j.BeginObject()
      .Key("subject")
      .Str(c.subject)
      .Key("issuer")
      .Str(c.issuer)
      .Key("serial")
      .Str(c.serial)
      .Key("notBefore")
      .Str(IsoTime(c.notBefore))
      .Key("notAfter")
      .Str(IsoTime(c.notAfter));
  j.Key("atSigningTime").Str(ValidityText(atSigning)).Key("now").Str(ValidityText(c.now));
  j.EndObject();
}

// A /Name that is not the certificate's name is only what the file claims.
bool ClaimDiffers(const merge::SignatureReport& s) {
  // An empty claim never differs. With no certificate the signer name is empty, so any non-empty
  // claim differs.
  const std::string claimed = platform::AnsiToUtf8(s.claimedName);
  return !claimed.empty() && claimed != SignerName(s.verdict);
}

std::string ChangeText(const engine::Modification& m) {
  // page 2, role "Annot", object 15 and detail "added" give "page 2: Annot (object 15) added"
  // followed by the level's name in brackets. A page or object of 0 is left out.
  std::string t = m.page > 0 ? "page " + std::to_string(m.page) + ": " : "";
  t += m.role;
  if (m.object > 0) t += " (object " + std::to_string(m.object) + ")";
  return t + " " + m.detail + " [" + engine::ModificationLevelName(m.level) + "]";
}

void ModificationsJson(Json& j, const engine::DifferenceReport& d) {
  j.BeginObject().Key("level").Str(engine::ModificationLevelName(d.level));
  j.Key("changes").BeginArray();
  for (const auto& m : d.changes) {
    // Page and object are written even when they are 0, unlike the text form.
    j.BeginObject()
        .Key("level")
        .Str(engine::ModificationLevelName(m.level))
        .Key("page")
        .Num(m.page)
        .Key("role")
        .Str(m.role)
        .Key("detail")
        .Str(m.detail)
        .Key("object")
        .Num(m.object)
        .EndObject();
  }
  j.EndArray().EndObject();
}

void SignatureJson(Json& j, const merge::SignatureReport& s, bool withValidity) {
  const engine::SignatureVerdict& v = s.verdict;
  j.BeginObject()
      .Key("number")
      .Num(s.number)
      .Key("field")
      .Str(Show(s.fieldName))
      .Key("claimedName")
      .Str(Show(s.claimedName))
      .Key("time")
      .Str(LocalIsoTime(s.time))
      .Key("filter")
      .Str(s.filter)
      .Key("subFilter")
      .Str(s.subFilter)
      .Key("operationKind")
      .Num(s.operationKind);
  // The keys up to here appear for list as well as verify; the keys describing validity are added
  // only for verify.
  j.Key("kind").Str(v.timestamp ? "document time-stamp" : "signature");
  j.Key("signer").Str(SignerName(v));
  CertificateJson(j, v.hasCertificate, v.certificate, v.validityAtSigning);
  if (withValidity) {
    j.Key("intact").Bool(v.intact).Key("valid").Bool(v.valid);
    j.Key("trusted").Str(engine::TrustStatusName(v.trust.status));
    j.Key("trustProblem").Str(v.trust.reason);
    j.Key("problem").Str(v.problem).Key("problemKind").Str(v.problemKind);
    // timestampTime is written only for time-stamps and referenceDigest only when there is one, so
    // readers must allow for either key to be missing.
    if (v.timestamp) j.Key("timestampTime").Str(IsoTime(v.timestampTime));
    if (!v.referenceDigest.empty()) j.Key("referenceDigest").Str(v.referenceDigest);
    j.Key("coversWholeFile").Bool(v.coversWholeFile).Key("revision").Num(s.revision);
    j.Key("certification").Num(v.certification);
    j.Key("allowed").Str(engine::ModificationLevelName(v.allowed));
    j.Key("modifications");
    ModificationsJson(j, v.modifications);
    j.Key("ok").Bool(v.ok);
  }
  j.EndObject();
}

void SealJson(Json& j, const merge::SealReport& s, bool withValidity) {
  j.BeginObject()
      .Key("sealID")
      .Str(Show(s.sealId))
      .Key("sealName")
      .Str(Show(s.sealName))
      .Key("sealUser")
      .Str(Show(s.sealUser))
      .Key("time")
      .Str(IsoTimeText(Show(s.time)))
      .Key("pages")
      .BeginArray();
  // The record's comma list of pages becomes a JSON array of numbers.
  for (int64_t p : PageNumbers(s.pages)) j.Num(p);
  j.EndArray()
      .Key("kind")
      .Str(KindName(s.operationKind))
      .Key("operationKind")
      .Num(s.operationKind)
      .Key("signSize")
      .Num(s.signSize);
  j.Key("signer").Str(s.signer);
  // The record's time is not covered by its signature value: nothing to compare it with.
  CertificateJson(j, s.hasCertificate, s.certificate, 2);
  if (withValidity) {
    j.Key("verdict")
        .Str(s.verdict)
        .Key("detail")
        .Str(Show(s.detail))
        .Key("changedAfterSealing")
        .Bool(s.changedAfterSealing);
    j.Key("modifications");
    ModificationsJson(j, s.modifications);
    j.Key("ok").Bool(s.ok);
  }
  j.EndObject();
}

// The level of what changed after a signature or seal, and the changes beyond what it allows
// (those that make the verdict); the others only with --details.
void PrintChanges(Table& t, const engine::DifferenceReport& d, engine::ModificationLevel allowed,
                  bool certification, bool details) {
  // The overall level is always shown; individual changes are filtered below.
  t.Row("Changed after", engine::ModificationLevelName(d.level));
  size_t hidden = 0;
  for (const auto& m : d.changes) {
    // A certification sees a seal as an annotation.
    const auto level = certification && m.seal
                           ? std::max(m.level, engine::ModificationLevel::Annotations)
                           : m.level;
    // Changes beyond the allowed level are always listed, because they decide the verdict.
    if (details || level > allowed) {
      t.Row("", ChangeText(m));
    } else {
      ++hidden;
    }
  }
  // One hidden change reads "1 allowed change (--details lists it)"; three read "3 allowed changes
  // (--details lists them)".
  if (hidden > 0)
    t.Row("", Format("%zu allowed change%s (--details lists %s)", hidden, hidden == 1 ? "" : "s",
                     hidden == 1 ? "it" : "them"));
}

// Object numbers as ranges: "1-6, 9".
std::string NumberRanges(const std::vector<int>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(numbers[i]);
    if (j > i) out.append(1, '-').append(std::to_string(numbers[j]));
    i = j + 1;
  }
  return out;
}

void PrintRevisions(const std::vector<merge::RevisionInfo>& revisions, bool details) {
  // A file with one revision prints this section only with --details.
  if (revisions.size() < 2 && !details) return;
  std::printf("Revisions\n");
  for (size_t i = 0; i < revisions.size(); ++i) {
    const merge::RevisionInfo& r = revisions[i];
    std::printf("  %zu: ends at %lld", i + 1, static_cast<long long>(r.end));
    if (details) {
      std::printf(", cross-reference %s, %zu object%s written", r.xrefStream ? "stream" : "table",
                  r.objects.size(), r.objects.size() == 1 ? "" : "s");
      if (!r.objects.empty()) std::printf(" (%s)", NumberRanges(r.objects).c_str());
      if (!r.freed.empty()) std::printf(", freed %s", NumberRanges(r.freed).c_str());
    }
    std::printf("\n");
  }
}

void PrintSignature(const merge::SignatureReport& s, bool withValidity, bool details) {
  const engine::SignatureVerdict& v = s.verdict;
  std::printf("Signature %d%s\n", s.number, v.timestamp ? " (document time-stamp)" : "");
  Table t;
  t.Row("Field", Show(s.fieldName));
  if (v.hasCertificate) {
    CertificateRows(t, v.certificate, v.validityAtSigning);
  } else {
    t.Row("Signer", "unknown (no certificate found)");
  }
  // list shows the claimed name as it is. verify shows it only when it differs from the
  // certificate, and marks it as not certified.
  if (!withValidity) {
    t.Row("Claimed name", Show(s.claimedName));
  } else {
    if (ClaimDiffers(s))
      t.Row("Claimed name", Show(s.claimedName) + " (as claimed, not certified)");
    t.Row("Trust", std::string(engine::TrustStatusName(v.trust.status)) +
                       (v.trust.reason.empty() ? "" : " (" + v.trust.reason + ")"));
  }
  t.Row("Time", DateText(s.time));
  if (v.timestamp && !v.timestampTime.IsZero())
    t.Row("Time-stamp", IsoTime(v.timestampTime) + " (the authority's time)");
  t.Row("Sub-filter", s.subFilter);
  if (withValidity) {
    if (v.certification > 0)
      t.Row("Certification", "DocMDP P " + std::to_string(v.certification) + " (allows " +
                                 engine::ModificationLevelName(v.allowed) + ")");
    t.Row("Valid", v.valid ? "yes" : "no" + (v.problem.empty() ? "" : " (" + v.problem + ")"));
    if (!v.referenceDigest.empty())
      t.Row("Reference digest", v.referenceDigest + " (legacy; not what validity rests on)");
    // The whole file, else the revision number when known (above 0), else the covered byte count.
    t.Row("Covers", v.coversWholeFile ? std::string("the whole file")
                    : s.revision > 0
                        ? "revision " + std::to_string(s.revision) + " only (later updates follow)"
                        : "the first " + std::to_string(v.coveredEnd) + " bytes only");
    PrintChanges(t, v.modifications, v.allowed, v.certification > 0, details);
    t.Row("Verdict", v.ok ? "OK" : "NOT OK");
  }
  t.Print(stdout, "  ");
}

void PrintSeal(size_t i, const merge::SealReport& s, bool withValidity, bool details) {
  std::printf("Seal %zu\n", i + 1);
  Table t;
  t.Row("sealID", Show(s.sealId));
  t.Row("Name", Show(s.sealName));
  t.Row("User", Show(s.sealUser));
  t.Row("Time", Show(s.time));
  t.Row("Pages", s.pages);
  t.Row("Kind", KindName(s.operationKind));
  t.Row("SignSize", std::to_string(s.signSize));
  if (s.hasCertificate) CertificateRows(t, s.certificate, 2);
  if (withValidity) {
    t.Row("Signdat", s.verdict + (s.detail.empty() ? "" : " (" + Show(s.detail) + ")"));
    // Seals are judged against the signatures-and-seals level, without a certification's raising
    // of seal changes.
    PrintChanges(t, s.modifications, engine::ModificationLevel::SignaturesAndSeals, false, details);
    if (s.changedAfterSealing) t.Row("Warning", "changed after sealing");
    t.Row("Verdict", s.ok ? "OK" : "NOT OK");
  }
  t.Print(stdout, "  ");
}

int List(Context& ctx, bool validate) {
  // 0 selects every signature and the seals; a number selects that one signature only, and no
  // seals.
  if (ctx.number < 0)
    throw std::runtime_error("the signature number must be 1 or more (0 or none for all)");
  merge::InspectOptions opt = ReadOptions(ctx);
  opt.validate = validate;
  // Revision details are gathered only for verify, which is the only command that prints them.
  opt.revisions = validate;
  opt.anchors = ctx.anchors;
  Progress progress("verifying");
  // Measuring progress makes a single signature's digest take the shared one-pass reader:
  // only worth it when someone watches.
  if (validate && progress.Shown())
    opt.progress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
  auto r = merge::Inspect(ctx.file, opt);
  // The progress line ends before any result is printed.
  progress.Done();
  std::vector<const merge::SignatureReport*> sigs;
  for (auto& s : r.signatures)
    if (ctx.number == 0 || s.number == ctx.number) sigs.push_back(&s);
  // Checked after filtering, so asking for signature 5 of 3 fails without printing anything.
  if (ctx.number > int(r.signatures.size()))
    throw std::runtime_error("there is no signature " + std::to_string(ctx.number) +
                             " (the file has " + std::to_string(r.signatures.size()) + ")");
  const bool seals = ctx.number == 0;
  // A request for one signature counts as nothing when that signature is missing, whatever seals
  // the file has.
  const bool nothing = sigs.empty() && (!seals || r.seals.empty());
  // Nothing found vouches for nothing: a negative answer for list as for verify.
  bool allValid = !nothing;
  for (auto* s : sigs) allValid = allValid && s->verdict.ok;
  if (seals)
    for (auto& s : r.seals) allValid = allValid && s.ok;

  if (ctx.json) {
    Json j;
    j.BeginObject().Key("version").Num(kJsonVersion).Key("file").Str(Show(ctx.file));
    j.Key("signatures").BeginArray();
    for (auto* s : sigs) SignatureJson(j, *s, validate);
    j.EndArray();
    if (seals) {
      j.Key("seals").BeginArray();
      for (auto& s : r.seals) SealJson(j, s, validate);
      j.EndArray();
    }
    // Revisions and the overall "valid" appear only in verify's JSON.
    if (validate) {
      j.Key("revisions").BeginArray();
      for (auto& rev : r.revisions) {
        j.BeginObject().Key("end").Num(rev.end).Key("xrefStream").Bool(rev.xrefStream);
        if (ctx.details) {
          j.Key("objects").BeginArray();
          for (int n : rev.objects) j.Num(n);
          j.EndArray().Key("freed").BeginArray();
          for (int n : rev.freed) j.Num(n);
          j.EndArray();
        }
        j.EndObject();
      }
      j.EndArray().Key("valid").Bool(allValid);
    }
    j.EndObject();
    std::puts(j.Text().c_str());
  } else {
    if (nothing) std::printf("no signatures and no seals\n");
    for (auto* s : sigs) PrintSignature(*s, validate, ctx.details);
    if (seals)
      for (size_t i = 0; i < r.seals.size(); ++i) PrintSeal(i, r.seals[i], validate, ctx.details);
    if (validate) PrintRevisions(r.revisions, ctx.details);
  }
  // An empty result fails for both commands. Otherwise list succeeds, and verify succeeds only if
  // every selected signature and seal is OK.
  if (nothing) return 1;
  if (!validate) return 0;
  return allValid ? 0 : 1;
}

// RunCommand sits outside the anonymous namespace and needs this declaration.
int RunOn(const std::string& command, Context& ctx);

}  // namespace

int RunCommand(const std::string& command, Context& ctx) {
  // The name is taken before InputCopy may replace ctx.file with a temporary path.
  const std::string shownName = ctx.file;
  InputCopy input(ctx.file);
  const bool reads = command == "info" || command == "hash" || command == "count" ||
                     command == "list" || command == "verify";
  // Input from standard input goes to standard output unless -o says otherwise.
  if (input.Active() && !reads && ctx.output.empty()) ctx.output = "-";
  // This is the path after any standard-input copy. ctx.file may later point at OutputCopy's copy,
  // so both are kept for cleaning error messages.
  const std::string workFile = ctx.file;
  const std::string userName = shownName == "-" ? "standard input" : shownName;
  try {
    // Both the file and any source file must show a PDF header. Paths that cannot be read pass
    // here and fail later with their own reason.
    for (const std::string* pdf : {&ctx.file, &ctx.source})
      if (!pdf->empty() && !LooksLikePdf(*pdf))
        throw std::runtime_error((pdf == &ctx.file ? userName : *pdf) +
                                 ": not a PDF file: no header");
    return RunOn(command, ctx);
  } catch (const std::exception& e) {
    std::string text = e.what();
    // No library function names: the reason alone.
    if (dynamic_cast<const engine::ECryptoError*>(&e)) {
      const size_t colon = text.find(": ");
      if (colon != std::string::npos) text = "cryptographic failure: " + text.substr(colon + 2);
    }
    // Messages name the file the user gave, not a temporary copy.
    for (const std::string& temp : {ctx.file, workFile}) {
      // Nothing is replaced when the path is the user's own or empty.
      if (temp == shownName || temp.empty()) continue;
      for (size_t at; (at = text.find(temp)) != std::string::npos;)
        text.replace(at, temp.size(), userName);
    }
    bool named = false;
    // A message that already names a file the user gave is kept as it is; any other message is
    // prefixed with the input's name.
    for (const std::string& f :
         {userName, ctx.source, ctx.argument, ctx.output, ctx.stamp.imagePath, ctx.sign.imagePath,
          ctx.sign.key.p12Path, ctx.sign.key.keyPath, ctx.sign.key.certPath, ctx.stamp.key.p12Path,
          ctx.stamp.key.keyPath, ctx.stamp.key.certPath})
      named = named || (!f.empty() && text.find(f) != std::string::npos);
    throw std::runtime_error(named ? text : userName + ": " + text);
  }
}

namespace {

int RunOn(const std::string& command, Context& ctx) {
  if (command == "info") return Info(ctx);
  if (command == "hash") return Hash(ctx);
  if (command == "count") return Count(ctx);
  if (command == "list") return List(ctx, false);
  if (command == "verify") return List(ctx, true);
  if (command == "merge") {
    // The argument is resolved before WriteCommand, so an unreadable argument fails before any
    // certification check or copy.
    std::string text = AsBase64Argument(ctx.argument);
    return WriteCommand(ctx, merge::WriteKind::Seal,
                        [&] { return MergeResult(merge::MergeSeal(ctx.file, text)); });
  }
  if (command == "merge-by-name") {
    std::string text = AsBase64Argument(ctx.argument);
    return WriteCommand(ctx, merge::WriteKind::Seal, [&] {
      return MergeResult(merge::MergeSealByFileName(ctx.file, ctx.name, text));
    });
  }
  if (command == "copy-seals") {
    return WriteCommand(ctx, merge::WriteKind::Seal,
                        [&] { return MergeResult(merge::MergeFile(ctx.file, ctx.source)); });
  }
  if (command == "append") {
    // The update is checked against the current file size before anything is written, and a
    // problem stops the command with no copy made.
    std::string text = platform::ReadWholeFile(ctx.argument);
    const std::string problem = IncrementalUpdateProblem(
        engine::DecodeText(text), static_cast<int64_t>(fs::file_size(ctx.file)));
    if (!problem.empty())
      throw std::runtime_error(ctx.argument + " is not an incremental update: " + problem);
    return WriteCommand(ctx, merge::WriteKind::Other, [&] {
      int64_t n = merge::AdobeMerge(ctx.file, text);
      return WriteResult{0, Format("%lld bytes appended\n", static_cast<long long>(n))};
    });
  }
  if (command == "stamp") {
    return WriteCommand(ctx, merge::WriteKind::Seal,
                        [&] { return MergeResult(merge::Stamp(ctx.file, ctx.stamp)); });
  }
  if (command == "sign") {
    // The progress display closes before the report line is formatted.
    return WriteCommand(ctx, merge::WriteKind::Signature, [&] {
      merge::SignReport r;
      {
        Progress progress("signing");
        // The options are copied, so adding the progress callback leaves ctx.sign unchanged.
        merge::SignOptions options = ctx.sign;
        options.progress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
        r = merge::Sign(ctx.file, options);
      }
      return WriteResult{
          0, Format("signed field %s (%s), %lld bytes appended\n", Show(r.fieldName).c_str(),
                    r.subFilter.c_str(), static_cast<long long>(r.sizeAfter - r.sizeBefore))};
    });
  }
  // Like every error, this passes through RunCommand, which prefixes the file's name.
  throw std::runtime_error("unknown command '" + command + "'");
}

}  // namespace
}  // namespace seal::cli
