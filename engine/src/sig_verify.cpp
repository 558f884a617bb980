// Checking a signature read from the file: where its byte ranges lie, the cryptographic binding
// through its handler and, for a certification, the digests of its references.
#include <optional>

#include "engine/crypto.h"
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "platform/file.h"
#include "sig_internal.h"

namespace seal::engine {

namespace {

const TPDFXrefEntry* XrefEntry(TPDFFile& pdf, int number, int generation) {
  const TPDFXrefEntry* e = pdf.XrefEntry(number);
  return e && e->generation == generation ? e : nullptr;
}

// Reads the object num/gen where the cross-reference table places it; false when it is not a
// plain object in the file (an object stream member cannot have its Contents left out).
bool ReadFromTable(TPDFFile& pdf, int number, int generation, int64_t& at, sig::ObjectBytes& ob) {
  const TPDFXrefEntry* e = XrefEntry(pdf, number, generation);
  if (!e || e->type != TPDFXrefEntry::InUse) return false;
  at = e->offset;
  return sig::ReadIndirectObject(pdf.Stream(), at, number, generation, ob);
}

struct Placement {
  int64_t contentsStart = -1, contentsEnd = -1;  // the hex string with its brackets
  int64_t dictEnd = -1;                          // end of the signature dictionary
};

// Where the signature's own Contents string and dictionary are in the file.
bool Locate(TPDFFile& pdf, const TElPDFSignature& s, Placement& out, std::string& why) {
  const TPDFIndirect* obj = pdf.Resolve(s.dictionary);
  if (!obj) {
    why = "the signature dictionary is not an object of the file";
    return false;
  }
  int64_t at = 0;
  sig::ObjectBytes ob;
  std::vector<sig::DictEntry> entries;
  if (!ReadFromTable(pdf, obj->Number(), obj->Generation(), at, ob) ||
      !sig::DictEntries(ob.bytes, ob.valueAt, entries)) {
    why = "the signature dictionary is not stored as a plain object";
    return false;
  }
  out.dictEnd = at + int64_t(sig::SkipValue(ob.bytes, ob.valueAt));
  sig::Span contents = sig::FindKey(entries, "Contents");
  if (!contents.Found()) {
    why = "the signature has no Contents";
    return false;
  }
  TPDFObject* direct = obj->Dict() ? obj->Dict()->Find("Contents") : nullptr;
  if (const TPDFRef* ref = direct ? direct->As<TPDFRef>() : nullptr) {
    // Contents held in an object of its own.
    if (!ReadFromTable(pdf, ref->Number(), ref->Generation(), at, ob)) {
      why = "the Contents object is not stored as a plain object";
      return false;
    }
    contents.begin = ob.valueAt;
    contents.end = sig::SkipValue(ob.bytes, ob.valueAt);
  }
  if (contents.end == sig::kNone || !sig::IsHexString(std::string_view(ob.bytes).substr(
                                        contents.begin, contents.end - contents.begin))) {
    why = "Contents is not a hexadecimal string";
    return false;
  }
  out.contentsStart = at + int64_t(contents.begin);
  out.contentsEnd = at + int64_t(contents.end);
  return true;
}

// The byte ranges must be exactly: everything from 0 up to the covered end except this
// signature's Contents string. Anything else could show content the signature never covered.
bool CheckRanges(TPDFFile& pdf, const TElPDFSignature& s, int64_t fileSize, SignatureCheck& r) {
  const ByteRanges& ranges = s.byteRanges;
  if (ranges.size() != 2) {
    r.reason = "the byte ranges do not leave out exactly one Contents string";
    return false;
  }
  r.coveredEnd = ranges.back().first + ranges.back().second;
  for (const auto& [offset, length] : ranges) {
    if (offset < 0 || length < 0 || offset > fileSize || length > fileSize - offset) {
      r.reason = "a byte range reaches past the end of the file";
      return false;
    }
  }
  const auto& [off0, len0] = ranges[0];
  const auto& [off1, len1] = ranges[1];
  r.coveredEnd = off1 + len1;
  r.coversWholeFile = r.coveredEnd == fileSize;
  if (off0 != 0) {
    r.reason = "the byte ranges do not start at the beginning of the file";
    return false;
  }
  if (off1 < len0) {
    r.reason = "the byte ranges overlap";
    return false;
  }
  Placement p;
  if (!Locate(pdf, s, p, r.reason)) return false;
  if (len0 != p.contentsStart || off1 != p.contentsEnd) {
    r.reason = "the byte ranges leave out something other than the signature's Contents";
    return false;
  }
  if (p.dictEnd > r.coveredEnd) {
    r.reason = "the signature dictionary is not covered by the signature";
    return false;
  }
  return true;
}

// A certification's reference digests, as the merge library checks them: each stored digest must
// equal the one recomputed over the object its reference names. A reference without a digest
// value has nothing to check; empty when none has one.
std::optional<bool> ReferenceDigestsMatch(TPDFFile& pdf, const TElPDFSignature& s) {
  if (s.references.empty()) throw EElPDFError("Invalid signature reference");
  if (sig::HasTemplates(pdf)) throw EElPDFError("Unsupported document format");
  std::optional<bool> matches;
  for (const TElPDFSigRefEntry& ref : s.references) {
    // Current writers leave out the deprecated reference digest; readers ignore it then.
    if (!ref.hasDigest || ref.digestValue.empty()) continue;
    DigestAlgorithm algorithm;
    if (ref.digestMethod == 0) {
      algorithm = DigestAlgorithm::MD5;
    } else if (ref.digestMethod == 1) {
      algorithm = DigestAlgorithm::SHA1;
    } else {
      throw EElPDFError("Unsupported digest algorithm");
    }
    if (ref.digestValue.size() != DigestLength(algorithm)) throw EElPDFError("Invalid digest");
    TPDFIndirect* obj = pdf.Resolve(ref.data);
    if (!obj || !obj->Object()) throw EElPDFError("Invalid signature reference");
    if (sig::ReferenceDigest(*obj, algorithm) != ref.digestValue) return false;
    matches = true;
  }
  return matches;
}

}  // namespace

namespace sig {

std::string ReferenceDigest(const TPDFIndirect& data, DigestAlgorithm algorithm) {
  Hasher h(algorithm);
  h.Update(data.Object()->ToString());
  return h.Finish();
}

}  // namespace sig

SignatureCheck CheckSignature(TElPDFDocument& document, const TElPDFSignature& s,
                              const Hasher* hashed) {
  SignatureCheck r;
  if (!s.handler) throw EElPDFError("No security handler available");
  if (s.certificationLevel > 2) {
    r.failure = VerifyFailureName(VerifyFailure::UnsupportedAlgorithm);
    r.reason = r.failure + ": the signature's references are of an unsupported kind";
    return r;
  }
  if (!document.IsOpen()) throw EElPDFError("Document not available");
  TPDFFile& pdf = document.FileLayer();
  platform::File& file = pdf.Stream();
  if (!CheckRanges(pdf, s, file.Size(), r)) {
    r.failure = "byte ranges";
    return r;
  }

  auto* handler = dynamic_cast<TElPDFPublicKeySecurityHandler*>(s.handler);
  if (!handler) {
    r.failure = VerifyFailureName(VerifyFailure::UnsupportedAlgorithm);
    r.reason = r.failure + ": no handler checks filter " + s.filter;
    return r;
  }
  const SignatureValueCheck value =
      handler->Check(s.subFilter, file, s.byteRanges, s.contents, s.certs, hashed);
  r.intact = value.digestMatches;
  r.timestamp = value.timestamp;
  r.time = value.time;
  if (!value.valid) {
    r.failure = VerifyFailureName(value.failure);
    r.reason = r.failure + ": " + value.detail;
    return r;
  }
  if (s.certificationLevel == 1) {
    // The legacy digests are not what validity rests on: a reader that computes them another
    // way, or a method we lack, must not turn a sound signature into a failed one.
    try {
      if (const std::optional<bool> matches = ReferenceDigestsMatch(pdf, s))
        r.referenceDigest = *matches ? "matches" : "differs";
    } catch (const std::exception& e) {
      r.referenceDigest = std::string("not checked (") + e.what() + ")";
    }
  }
  r.valid = true;
  return r;
}

bool TElPDFDocument::Validate(const TElPDFSignature& signature) {
  if (!CheckSignature(*this, signature).valid) return false;
  return signature.certificationLevel != 1 ||
         ReferenceDigestsMatch(FileLayer(), signature).value_or(true);
}

}  // namespace seal::engine
