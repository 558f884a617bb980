#pragma once
// The document the upper layers hold: the file layer plus queued entries (seals, signatures,
// stamps, notes), what an open collects (signatures, seal records, pages) and the close
// sequence that writes everything queued as one incremental update.
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/pdf_file.h"
#include "engine/signature.h"
#include "platform/clock.h"

namespace seal::engine {

class TElPDFDocument;
class TElPDFSecurityHandler;
namespace sig {
struct PendingSignature;
}
namespace writer {
class TWritePass;
}

enum class EntryKind : uint8_t { Signature = 0, Stamp = 1, TextNote = 2, SealRecord = 3 };

struct TElPDFSignatureWidgetProps {
  // Annotation flag switches; F = 4 print, 8 no-zoom, 16 no-rotate, 32 no-view, 64 read-only,
  // 128 locked, 256 toggle-no-view.
  bool print = true, noZoom = false, noRotate = false, noView = false, readOnly = false,
       locked = true, toggleNoView = false;
  bool autoSize = true;
  bool fixedAutoSize = true;
  double titleFontSize = 8.77, sectionFontSize = 4.89, textFontSize = 7.0,
         sectionTextFontSize = 5.0;
  bool autoPosition = true;
  int width = 70, height = 70;
  int x = 0, y = 0;
  std::string imageData;   // the image file bytes (a Windows bitmap)
  int appearanceMode = 0;  // 2 = draw the image
  std::string signerCaption = "Signer:";
  std::string publicKeyCaption = "Public key:";
  std::string customContent;  // replaces the default text appearance when set
  bool onAllPages = false;
  int rotation = 0;  // page rotation in degrees

  int AnnotationFlags() const;
};

// Reference entries of a certification or usage-rights signature, as read.
struct TElPDFSigRefEntry {
  int transformMethod = 6;  // DocMDP 0, UR 1, UR3 2, FieldMDP 3, Identity 4, other 6
  int digestMethod = 2;     // MD5 0, SHA1 1, other 2
  bool hasDigest = false;   // DigestMethod or DigestValue present (current writers leave both out)
  std::string digestValue;
  std::vector<int64_t> digestLocation;
  int p = 2;
  std::string v = "1.2";
  std::string action;
  std::vector<std::string> fields;
  TPDFObjectId data;  // the object the reference fixes (Data), when it is a reference
};

// What a caller asks for when it queues an entry. A signature read from the file reports the
// descriptive fields (names, time, kinds, handler) here too, as its dictionary gives them.
struct TElPDFSignatureRequest {
  std::string signerName;
  std::string reserved;
  std::string contactInfo;
  std::string location;
  std::string reason;
  std::string fieldName;
  uint8_t certificationLevel = 0;
  platform::DateTime signingTime;
  TElPDFSecurityHandler* handler = nullptr;  // not owned
  TElPDFSignatureWidgetProps widget;
  bool invisible = false;
  bool embedImage = true;
  // Entries of one close that set shareImage draw one picture: an entry without image data
  // draws the picture of the last sharing entry before it that had some. Such stamps of the same
  // size, rotation and operation kind share their whole appearance. A picture stamped on every
  // page is then stored once.
  bool shareImage = false;
  int imageProcessing = 0;
  int pageIndex = 0;
  uint8_t mdpPermissions = 0;
  // An empty signature field of the document (EmptySignatureFields) to fill instead of adding
  // a new field; its keys stay.
  TPDFObjectId reuseField;
  bool hexStrings = false;
  EntryKind kind = EntryKind::Signature;
  int operationKind = 1;
  std::string role, userId, noteId;
  std::string sealRecord;
  // Reader extension keys, written into kind 0 signature dictionaries.
  std::string sealName, sealTypeCode;
};

// What reading a signature dictionary gives back, as copies: nothing here points into the
// object tree.
struct TElPDFSignatureReadBack {
  std::string filter, subFilter;
  std::string contents;            // decoded Contents bytes
  std::vector<std::string> certs;  // Cert strings (adbe.x509.rsa_sha1)
  std::vector<std::pair<int64_t, int64_t>> byteRanges;
  std::vector<TElPDFSigRefEntry> references;
  TPDFObjectId dictionary;  // the signature dictionary
  TPDFObjectId field;       // its field; none for usage rights
};

// An entry: queued by a caller (the request) or read from the file (the read-back as well).
class TElPDFSignature : public TElPDFSignatureRequest, public TElPDFSignatureReadBack {
 public:
  explicit TElPDFSignature(TElPDFDocument* owner) : m_owner(owner) {}
  TElPDFDocument* Owner() const { return m_owner; }
  // Read from the file: never written again.
  bool IsLoaded() const { return m_loaded; }

 private:
  friend class TElPDFDocument;
  TElPDFDocument* m_owner;
  bool m_loaded = false;
};

// A seal record found in the file.
struct TElPDFVqtSignature {
  std::string fieldName;  // decoded T
  std::string record;     // the record text as stored
};

struct TElPDFSignatureInfo {  // an empty signature field
  std::string fieldName, tm, tu;
  TPDFObjectId field;  // none when the field is not an object of its own
  TPDFObjectId page;   // the page its P names, if any
};

struct TElPDFPageInfo {
  int width = 0, height = 0, rotation = 0;
  TPDFObjectId page;  // the page object
};

struct TElPDFTextAnnot {
  std::string nm, userId, t, textId, userRole, contents;
  platform::DateTime creationDate;
  double rect[4] = {0, 0, 0, 0};
  int pageIndex = 0;
};

enum class OpenMode { Quick, Full };

class TElPDFDocument {
 public:
  TElPDFDocument();
  ~TElPDFDocument();
  TElPDFDocument(const TElPDFDocument&) = delete;
  TElPDFDocument& operator=(const TElPDFDocument&) = delete;

  // Opens over a file kept open by the caller; the field scan runs unless the file is encrypted
  // and the password of FileLayer() does not decrypt it. A full open gives access to the pages,
  // whose tree is walked on demand and only as far as asked.
  void Open(platform::File& file, OpenMode mode = OpenMode::Full);
  bool IsOpen() const { return m_file.IsOpen(); }
  // save = true runs the close sequence (removals, write pass, save, signing); either way the
  // document lets go of its file.
  void Close(bool save);

  TPDFFile& FileLayer() { return m_file; }
  bool IsEncrypted() const { return m_file.IsEncrypted(); }

  // Queues an entry ("Cannot sign encrypted document" when encrypted); returns its index.
  int AddSignature();
  TElPDFSignature& Signature(int index);
  int SignatureCount() const;  // loaded and queued signatures (kind 0 only counts for queries)
  bool IsSigned() const;

  // Loaded PDF signatures (usage rights first, then fields in order).
  const std::vector<TElPDFSignature*>& LoadedSignatures() const { return m_loadedSignatures; }
  const std::vector<TElPDFVqtSignature>& SealRecords() const { return m_sealRecords; }
  const std::vector<TElPDFSignatureInfo>& EmptySignatureFields() const { return m_emptyFields; }
  const std::vector<std::string>& SignatureFieldNames() const { return m_sigFieldNames; }
  // Every page (none after a quick open). Entries stay where they are as more pages load.
  const std::deque<TElPDFPageInfo>& Pages();
  int PageCount() { return int(Pages().size()); }
  // Page `index` (from 0), loading the pages before it but none after; null past the last page.
  // Sealing one page of a long document loads that page, not all of them.
  const TElPDFPageInfo* FindPage(int index);
  const std::vector<TElPDFTextAnnot>& TextNotes();
  bool HasAnnotationOfOperationKind(int kind);

  // Cryptographic validation of a loaded signature (see verify.h for the detailed result).
  bool Validate(const TElPDFSignature& signature);

  void RemoveSignature(int index);
  void RemoveSealRecord(int index);

  // Progress of opening and saving; answering false stops with "Interrupted by user". Saving
  // reports 100 before anything is written, so a stop at any point leaves the file as it was.
  ProgressFn onProgress;
  // Called between the steps of a save (tests stop or fail a save there).
  SaveStepFn onSaveStep;
  // Told how much of the file a signature's digest has read, and how much it will read.
  std::function<void(int64_t done, int64_t total)> onDigestProgress;
  // Look up security handlers for loaded signatures.
  bool activateSecurityHandlers = true;
  // Deflate the appearance content streams too (seal images are always deflated).
  bool compress = false;

 private:
  void Reset();
  void ScanFields();
  // Walks the page tree until `wanted` pages are known or the tree ends; a failure (a node
  // without a type) is kept and raised again by every later call.
  void ScanPages(size_t wanted);
  void VisitPageNode(TPDFObject* nodeObj, TPDFObject* mediaBox, TPDFObject* rotate, int depth);
  void ReadSignatureInto(TElPDFSignature& sig, TPDFIndirect* dictObject);
  void CollectPageAnnotations(int pageIndex, TPDFDictionary& page);
  void WritePass(const std::vector<TElPDFSignature*>& fresh);
  // True when anything was taken off the document.
  bool RemovalPass();

  // Hooks of the PDF signature (kind 0) work, kept apart from the writer: binding the entry's
  // handler ("Security handler is not assigned", ...), creating the signature dictionary with
  // its placeholders during the write pass, and filling them inside the built update.
  void BindSecurityHandler(TElPDFSignature& entry);
  TPDFIndirect* CreateSignatureDictionary(TElPDFSignature& entry);
  void SignUpdate(TPDFUpdate& update);
  // Finds the handler for a signature read from the file (none leaves it unset).
  void AttachSecurityHandler(TElPDFSignature& sig);

  TPDFFile m_file;
  std::vector<std::unique_ptr<TElPDFSignature>> m_entries;  // loaded first, then queued
  std::vector<TElPDFSignature*> m_loadedSignatures;
  std::vector<TElPDFVqtSignature> m_sealRecords;
  std::vector<TElPDFSignatureInfo> m_emptyFields;
  std::vector<std::string> m_sigFieldNames;
  std::deque<TElPDFPageInfo> m_pages;
  // Where the page walk stands: a stack of the page-tree nodes still being read.
  struct PageWalk {
    struct Frame {
      TPDFIndirect* node;
      size_t next;  // the next of its kids to visit
      TPDFObject* mediaBox;
      TPDFObject* rotate;
      int depth;
    };
    std::vector<Frame> stack;
    std::set<const TPDFIndirect*> seen;
    bool started = false;
    std::exception_ptr failure;
  } m_pageWalk;
  std::vector<TPDFDictionary*> m_annotations;     // non-signature annotations in page order
  std::vector<TPDFIndirect*> m_annotationOwners;  // the object to mark when one changes
  std::vector<TElPDFTextAnnot> m_textNotes;
  std::vector<int> m_removeSignatures;
  std::vector<int> m_removeSeals;
  TElPDFSecurityHandlerRegistry m_handlers;  // found for signatures read from the file
  std::unique_ptr<sig::PendingSignature> m_pendingSignature;  // while a close signs
  friend class writer::TWritePass;
};

// The default name of a new field: the first of "Signature1", "Signature2", ... not in used.
std::string FreeSignatureName(const std::set<std::string>& used);
// The same, searching from number `from` on, which is left at the number chosen. Names are only
// added while a save names its fields, so each search can start where the last one ended
// instead of walking every earlier name again.
std::string FreeSignatureName(const std::set<std::string>& used, int& from);

}  // namespace seal::engine
