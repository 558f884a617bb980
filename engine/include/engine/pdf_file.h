#pragma once
// The file layer: cross-reference chain, lazily loaded object table, incremental save and full
// rewrite. A TPDFFile reads from and saves into the platform::File it was opened on.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/pdf_objects.h"
#include "platform/file.h"

namespace seal::engine {

class TPDFObjectStream;
class TPDFDecryptor;

// Answers false to stop the operation ("Interrupted by user").
using ProgressFn = std::function<bool(int percent)>;

// Points between the steps of a save, where tests make it fail or stop: the update is built in
// memory, its signature digest is computed, the signature value is in it, it is in the file but
// not yet flushed.
enum class SaveStep { Built, Digested, Signed, Written };
using SaveStepFn = std::function<void(SaveStep)>;

struct TPDFXrefEntry {
  enum Type : uint8_t { Free = 0, InUse = 1, Compressed = 2 };
  int number = 0;
  int generation = 0;
  int64_t offset = 0;  // InUse: file offset; Free: 0
  Type type = Free;
  int container = 0;  // Compressed: object stream number
  int index = 0;      // Compressed: index inside it
};

class TPDFIndirect;

// An incremental update built in memory, not yet in the file. Every written object records the
// file position it gets once the bytes are appended at `at`, so signing can fill its
// placeholders here and the file is written once.
struct TPDFUpdate {
  struct Written {
    int number, generation;
    int64_t offset;
  };
  int64_t at = 0;     // the file's size when the update was built
  std::string bytes;  // everything appended, from the leading line break to the last %%EOF
  int64_t End() const { return at + int64_t(bytes.size()); }

  // Taken over by the file layer when the update is committed.
  std::vector<TPDFIndirect*> objects;
  std::vector<Written> written;  // sorted by number
  int64_t xrefAt = 0;
  int streamNumber = 0;  // the cross-reference stream's number, 0 for a classic table
};

class TPDFFile {
 public:
  TPDFFile();
  ~TPDFFile();
  TPDFFile(const TPDFFile&) = delete;
  TPDFFile& operator=(const TPDFFile&) = delete;

  // Reads the cross-reference chain and trailer. The file must stay open (and outlive this
  // object) because objects and stream data are read on first use.
  void Open(platform::File& file, const ProgressFn& progress = {});
  // Opens the document as it stood when the file ended at `end` (an earlier revision): the
  // same reader, blind to every byte after it.
  void OpenRevision(platform::File& file, int64_t end);
  bool IsOpen() const { return m_file != nullptr; }
  void Close();
  platform::File& Stream() const;  // throws when not open

  TPDFDictionary& Trailer();
  TPDFDictionary* Root();  // the catalog, or nullptr
  int64_t LastStartXref() const { return m_lastStartXref; }
  int64_t OpenedSize() const { return m_openedSize; }
  bool UsesXrefStream() const { return m_xrefStream; }
  bool IsEncrypted() const;  // trailer has /Encrypt

  // Password of encrypted files (user or owner password), kept for every later open; empty
  // tries the empty user password.
  void SetPassword(std::string password) { m_password = std::move(password); }
  const std::string& Password() const { return m_password; }
  // An encrypted file whose key the password gave: strings and stream data read decrypted.
  // Otherwise they read as the file holds them.
  bool CanDecrypt() const { return m_decryptor != nullptr; }
  // Why an encrypted file cannot be decrypted ("Invalid password", ...); empty otherwise.
  const std::string& DecryptionProblem() const { return m_decryptionProblem; }
  // Data of a stream of this file as the file holds it, decrypted with the key of object id.
  std::string DecryptStreamData(const TPDFStream& stream, TPDFObjectId id, std::string data) const;
  int Size() const;  // trailer /Size
  // The table's entry for number (its newest generation), or nullptr.
  const TPDFXrefEntry* XrefEntry(int number) const;
  int MaxObjectNumber() const;  // highest number in the table

  // Object number i sits at index i; nullptr when it resolves to nothing.
  TPDFIndirect* Resolve(int number, int generation);
  TPDFIndirect* Resolve(int number);  // generation from the table
  TPDFIndirect* Resolve(const TPDFRef& ref) { return Resolve(ref.Number(), ref.Generation()); }
  TPDFIndirect* Resolve(TPDFObjectId id) {
    return id ? Resolve(id.number, id.generation) : nullptr;
  }

  // New indirect object numbered after everything so far (starting from /Size), generation 0,
  // registered and marked changed; /Size is raised.
  TPDFIndirect* NewIndirect(std::unique_ptr<TPDFObject> object);
  TPDFIndirect* NewDictionary();
  TPDFIndirect* NewStream();
  void MarkChanged(TPDFIndirect* object);
  const std::vector<TPDFIndirect*>& Changed() const { return m_changed; }
  bool HasChanges() const { return !m_changed.empty(); }

  // Line break for new content: LF after open; the seal writer sets CR LF.
  const std::string& LineBreak() const { return m_lineBreak; }
  void SetLineBreak(std::string lb) { m_lineBreak = std::move(lb); }

  // Builds the update holding the changed objects in memory; the file and the object table stay
  // as they are. Progress reports each object and 100 once the update is complete, so a stop
  // at any point writes nothing.
  TPDFUpdate BuildUpdate(const ProgressFn& progress = {});
  // Appends a built update with one write and one flush; on any failure the file is truncated
  // back to its length before. step is called once the bytes are written, before the flush.
  void CommitUpdate(const TPDFUpdate& update, const SaveStepFn& step = {});
  void SaveIncremental(const ProgressFn& progress = {}) { CommitUpdate(BuildUpdate(progress)); }

  // Number of cross-reference sections read at open plus the updates saved since.
  int RevisionCount() const { return m_revisions; }

  // Every object number that has a table slot (for resolve-all tools and fuzzing).
  int ObjectCount() const;

  // Reads raw bytes from the underlying file; short at end of file.
  std::string ReadBytes(int64_t offset, size_t count) const;

 private:
  struct Slot;
  void ReadXrefChain(const ProgressFn& progress);
  void SetUpDecryption();
  TPDFIndirect* Load(int number);
  TPDFIndirect* LoadCompressed(int number, const TPDFXrefEntry& entry);
  TPDFObjectStream& ObjectStream(int container);
  void KeepObjectStreamData(int container);
  // Bytes of a container's decoded data (where a lazily read member's text stands).
  std::string ObjectStreamText(int container, int64_t at, size_t length);
  void Reset();

  platform::File* m_file = nullptr;
  // Texts of the names read from the file, shared by them; first so that it goes last.
  std::unordered_set<std::string> m_names;
  std::unique_ptr<TPDFDictionary> m_trailer;
  std::vector<Slot> m_slots;
  std::vector<TPDFIndirect*> m_changed;
  std::string m_lineBreak = "\n";
  int64_t m_lastStartXref = 0;
  int64_t m_openedSize = 0;
  bool m_xrefStream = false;
  int m_nextNumber = 0;
  int m_revisions = 0;
  int m_loadDepth = 0;
  std::map<int, std::unique_ptr<TPDFObjectStream>> m_objStms;
  std::string m_password;
  std::unique_ptr<TPDFDecryptor> m_decryptor;
  std::string m_decryptionProblem;
  int m_encryptNumber = 0;            // the encryption dictionary's object, never decrypted
  std::deque<int> m_objStmsWithData;  // most recently read first
  friend class TPDFParser;
  friend class TPDFXrefReader;
  friend class TPDFIncrementalWriter;
};

}  // namespace seal::engine
