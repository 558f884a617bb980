#include "commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/packet_codec.h"
#include "merge/inspect.h"
#include "merge/merge.h"
#include "output.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace seal::cli {
namespace {

namespace fs = std::filesystem;

std::string DateText(const platform::DateTime& t) {
  if (t.IsZero()) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

// Terminal text is UTF-8 whatever the library's code page.
std::string Show(const std::string& ansi) { return platform::AnsiToUtf8(ansi); }

// A description or library given as a file of XML, a file of Base64, or Base64 text itself.
std::string AsBase64Argument(const std::string& arg) {
  std::error_code ec;
  if (fs::is_regular_file(arg, ec)) {
    std::string text = platform::ReadWholeFile(arg);
    size_t i = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (i != std::string::npos && text[i] == '<') return engine::EncodeStream(text);
    return text;
  }
  return arg;
}

// -o: work on a copy; it replaces the output file only when the command succeeded.
class OutputCopy {
 public:
  OutputCopy(std::string& file, const std::string& output) : m_output(output) {
    if (output.empty()) return;
    m_temp = output + ".pdfseal-tmp-" + std::to_string(getpid());
    fs::copy_file(file, m_temp, fs::copy_options::overwrite_existing);
    file = m_temp;
  }
  void Commit() {
    if (!m_temp.empty()) fs::rename(m_temp, m_output);
    m_temp.clear();
  }
  ~OutputCopy() {
    std::error_code ec;
    if (!m_temp.empty()) fs::remove(m_temp, ec);
  }

 private:
  std::string m_output, m_temp;
};

void PrintPlaced(const merge::MergeReport& r) {
  for (auto& p : r.placed) {
    std::printf("added seal %s on page %d at [%d %d %d %d]%s\n", Show(p.sealId).c_str(), p.page,
                p.x, p.y, p.x + p.width, p.y + p.height,
                p.imageEmbedded ? "" : " (record only, picture not embedded)");
  }
  std::printf("%lld bytes appended\n", static_cast<long long>(r.sizeAfter - r.sizeBefore));
}

int WriteCommand(Context& ctx, const std::function<int()>& body) {
  OutputCopy copy(ctx.file, ctx.output);
  int rc = body();
  if (rc == 0) copy.Commit();
  return rc;
}

int MergeResult(const merge::MergeReport& r) {
  if (r.result == 0) {
    PrintPlaced(r);
    return 0;
  }
  std::printf("nothing to add\n");
  return 1;
}

int Info(Context& ctx) {
  auto r = merge::Inspect(ctx.file, {});
  if (ctx.json) {
    Json j;
    j.BeginObject()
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
  auto r = merge::FileHash(ctx.file);
  if (r.result != 0) throw std::runtime_error("the first seal record has no root element");
  if (ctx.json) {
    Json j;
    j.BeginObject().Key("sha1").Str(r.digest).Key("length").Num(r.prefixLength).EndObject();
    std::puts(j.Text().c_str());
  } else {
    std::printf("%s  %lld bytes\n", r.digest.c_str(), static_cast<long long>(r.prefixLength));
  }
  return 0;
}

int Count(Context& ctx) {
  auto r = merge::Inspect(ctx.file, {});
  if (ctx.json) {
    Json j;
    j.BeginObject()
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

std::string IsoTime(const platform::DateTime& t) {
  if (t.IsZero()) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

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
std::string SignerName(const engine::SignatureVerdict& v) {
  if (!v.hasCertificate) return "";
  return v.certificate.commonName.empty() ? v.certificate.subject : v.certificate.commonName;
}

// A /Name that is not the certificate's name is only what the file claims.
bool ClaimDiffers(const merge::SignatureReport& s) {
  const std::string claimed = platform::AnsiToUtf8(s.claimedName);
  return !claimed.empty() && claimed != SignerName(s.verdict);
}

std::string ChangeText(const engine::Modification& m) {
  std::string t = m.page > 0 ? "page " + std::to_string(m.page) + ": " : "";
  t += m.role;
  if (m.object > 0) t += " (object " + std::to_string(m.object) + ")";
  return t + " " + m.detail + " [" + engine::ModificationLevelName(m.level) + "]";
}

void ModificationsJson(Json& j, const engine::DifferenceReport& d) {
  j.BeginObject().Key("level").Str(engine::ModificationLevelName(d.level));
  j.Key("changes").BeginArray();
  for (const auto& m : d.changes) {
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
      .Str(DateText(s.time))
      .Key("filter")
      .Str(s.filter)
      .Key("subFilter")
      .Str(s.subFilter)
      .Key("operationKind")
      .Num(s.operationKind);
  if (withValidity) {
    j.Key("signer").Str(SignerName(v));
    j.Key("certificate");
    if (v.hasCertificate) {
      j.BeginObject()
          .Key("subject")
          .Str(v.certificate.subject)
          .Key("issuer")
          .Str(v.certificate.issuer)
          .Key("serial")
          .Str(v.certificate.serial)
          .Key("notBefore")
          .Str(IsoTime(v.certificate.notBefore))
          .Key("notAfter")
          .Str(IsoTime(v.certificate.notAfter))
          .Key("atSigningTime")
          .Str(ValidityText(v.validityAtSigning))
          .Key("now")
          .Str(ValidityText(v.certificate.now))
          .EndObject();
    } else {
      j.Null();
    }
    j.Key("intact").Bool(v.intact).Key("valid").Bool(v.valid);
    j.Key("trusted").Str(engine::TrustStatusName(v.trust.status));
    j.Key("trustProblem").Str(v.trust.reason);
    j.Key("problem").Str(v.problem);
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
      .Str(Show(s.time))
      .Key("pages")
      .Str(s.pages)
      .Key("operationKind")
      .Num(s.operationKind)
      .Key("signSize")
      .Num(s.signSize);
  if (withValidity) {
    j.Key("verdict")
        .Str(s.verdict)
        .Key("detail")
        .Str(Show(s.detail))
        .Key("signer")
        .Str(Show(s.signer))
        .Key("changedAfterSealing")
        .Bool(s.changedAfterSealing);
    j.Key("modifications");
    ModificationsJson(j, s.modifications);
    j.Key("ok").Bool(s.ok);
  }
  j.EndObject();
}

void PrintChanges(Table& t, const engine::DifferenceReport& d, const std::string& label) {
  t.Row(label, engine::ModificationLevelName(d.level));
  for (const auto& m : d.changes) t.Row("", ChangeText(m));
}

void PrintSignature(const merge::SignatureReport& s, bool withValidity) {
  const engine::SignatureVerdict& v = s.verdict;
  std::printf("Signature %d\n", s.number);
  Table t;
  t.Row("Field", Show(s.fieldName));
  if (!withValidity) {
    t.Row("Claimed name", Show(s.claimedName));
  } else {
    t.Row("Signer", v.hasCertificate ? SignerName(v) : "unknown (no certificate found)");
    if (ClaimDiffers(s))
      t.Row("Claimed name", Show(s.claimedName) + " (as claimed, not certified)");
    if (v.hasCertificate) {
      t.Row("Subject", v.certificate.subject);
      t.Row("Issuer", v.certificate.issuer);
      t.Row("Serial", v.certificate.serial);
      t.Row("Validity",
            IsoTime(v.certificate.notBefore) + " to " + IsoTime(v.certificate.notAfter));
      t.Row("At signing", ValidityText(v.validityAtSigning));
      t.Row("Now", ValidityText(v.certificate.now));
    }
    t.Row("Trust", std::string(engine::TrustStatusName(v.trust.status)) +
                       (v.trust.reason.empty() ? "" : " (" + v.trust.reason + ")"));
  }
  t.Row("Time", DateText(s.time));
  t.Row("Sub-filter", s.subFilter);
  if (withValidity) {
    if (v.certification > 0)
      t.Row("Certification", "DocMDP P " + std::to_string(v.certification) + " (allows " +
                                 engine::ModificationLevelName(v.allowed) + ")");
    t.Row("Valid", v.valid ? "yes" : "no" + (v.problem.empty() ? "" : " (" + v.problem + ")"));
    t.Row("Covers", v.coversWholeFile ? std::string("the whole file")
                    : s.revision > 0
                        ? "revision " + std::to_string(s.revision) + " only (later updates follow)"
                        : "the first " + std::to_string(v.coveredEnd) + " bytes only");
    PrintChanges(t, v.modifications, "Changed after");
    t.Row("Verdict", v.ok ? "OK" : "NOT OK");
  }
  t.Print(stdout, "  ");
}

void PrintSeal(size_t i, const merge::SealReport& s, bool withValidity) {
  std::printf("Seal %zu\n", i + 1);
  Table t;
  t.Row("sealID", Show(s.sealId));
  t.Row("Name", Show(s.sealName));
  t.Row("User", Show(s.sealUser));
  t.Row("Time", Show(s.time));
  t.Row("Pages", s.pages);
  t.Row("Kind", std::to_string(s.operationKind));
  t.Row("SignSize", std::to_string(s.signSize));
  if (withValidity) {
    t.Row("Signdat", s.verdict + (s.detail.empty() ? "" : " (" + Show(s.detail) + ")"));
    if (!s.signer.empty()) t.Row("Certificate", Show(s.signer));
    PrintChanges(t, s.modifications, "Changed after");
    if (s.changedAfterSealing) t.Row("Warning", "changed after sealing");
    t.Row("Verdict", s.ok ? "OK" : "NOT OK");
  }
  t.Print(stdout, "  ");
}

int List(Context& ctx, bool validate) {
  if (ctx.number < 0)
    throw std::runtime_error("the signature number must be 1 or more (0 or none for all)");
  merge::InspectOptions opt;
  opt.validate = validate;
  opt.revisions = validate;
  opt.anchors = ctx.anchors;
  Progress progress("verifying");
  auto r = merge::Inspect(ctx.file, opt);
  std::vector<const merge::SignatureReport*> sigs;
  for (auto& s : r.signatures)
    if (ctx.number == 0 || s.number == ctx.number) sigs.push_back(&s);
  if (ctx.number > int(r.signatures.size()))
    throw std::runtime_error("there is no signature " + std::to_string(ctx.number) +
                             " (the file has " + std::to_string(r.signatures.size()) + ")");
  const bool seals = ctx.number == 0;
  bool allValid = true;
  for (auto* s : sigs) allValid = allValid && s->verdict.ok;
  if (seals)
    for (auto& s : r.seals) allValid = allValid && s.ok;

  if (ctx.json) {
    Json j;
    j.BeginObject().Key("file").Str(Show(ctx.file)).Key("signatures").BeginArray();
    for (auto* s : sigs) SignatureJson(j, *s, validate);
    j.EndArray();
    if (seals) {
      j.Key("seals").BeginArray();
      for (auto& s : r.seals) SealJson(j, s, validate);
      j.EndArray();
    }
    if (validate) {
      j.Key("revisions").BeginArray();
      for (auto& rev : r.revisions)
        j.BeginObject().Key("end").Num(rev.end).Key("xrefStream").Bool(rev.xrefStream).EndObject();
      j.EndArray().Key("valid").Bool(allValid);
    }
    j.EndObject();
    std::puts(j.Text().c_str());
  } else {
    if (sigs.empty() && (!seals || r.seals.empty())) std::printf("no signatures and no seals\n");
    for (auto* s : sigs) PrintSignature(*s, validate);
    if (seals)
      for (size_t i = 0; i < r.seals.size(); ++i) PrintSeal(i, r.seals[i], validate);
    if (validate && r.revisions.size() > 1) {
      std::printf("Revisions\n");
      for (size_t i = 0; i < r.revisions.size(); ++i)
        std::printf("  %zu: ends at %lld\n", i + 1, static_cast<long long>(r.revisions[i].end));
    }
  }
  if (!validate) return 0;
  if (sigs.empty() && (!seals || r.seals.empty())) return 1;
  return allValid ? 0 : 1;
}

}  // namespace

int RunCommand(const std::string& command, Context& ctx) {
  if (command == "info") return Info(ctx);
  if (command == "hash") return Hash(ctx);
  if (command == "count") return Count(ctx);
  if (command == "list") return List(ctx, false);
  if (command == "verify") return List(ctx, true);
  if (command == "merge") {
    std::string text = AsBase64Argument(ctx.argument);
    return WriteCommand(ctx, [&] { return MergeResult(merge::MergeSeal(ctx.file, text)); });
  }
  if (command == "merge-by-name") {
    std::string text = AsBase64Argument(ctx.argument);
    return WriteCommand(
        ctx, [&] { return MergeResult(merge::MergeSealByFileName(ctx.file, ctx.name, text)); });
  }
  if (command == "copy-seals") {
    return WriteCommand(ctx, [&] { return MergeResult(merge::MergeFile(ctx.file, ctx.source)); });
  }
  if (command == "append") {
    std::string text = platform::ReadWholeFile(ctx.argument);
    return WriteCommand(ctx, [&] {
      int64_t n = merge::AdobeMerge(ctx.file, text);
      std::printf("%lld bytes appended\n", static_cast<long long>(n));
      return 0;
    });
  }
  if (command == "stamp") {
    return WriteCommand(ctx, [&] { return MergeResult(merge::Stamp(ctx.file, ctx.stamp)); });
  }
  if (command == "sign") {
    return WriteCommand(ctx, [&] {
      auto r = merge::Sign(ctx.file, ctx.sign);
      std::printf("signed field %s (%s), %lld bytes appended\n", Show(r.fieldName).c_str(),
                  r.subFilter.c_str(), static_cast<long long>(r.sizeAfter - r.sizeBefore));
      return 0;
    });
  }
  throw std::runtime_error("unknown command " + command);
}

}  // namespace seal::cli
