/*
 * Reads a file's cross-reference chain, sets up decryption and then loads indirect objects on
 * demand into a table of slots indexed by object number. Open and OpenRevision reset every member,
 * read the chain and only then build the decryptor, because the decryptor needs the trailer's
 * Encrypt entry. Resolve hands a number to Load, which moves its slot from Unresolved through
 * Loading to Loaded or Missing. Objects held directly in the file are parsed at their offset and
 * decrypted; members of object streams come from cached containers, and only the most recently
 * read few of those keep their decoded data. New objects take numbers from the trailer's Size and
 * are recorded as changed.
 */
#include "engine/pdf_file.h"

#include <algorithm>

#include "engine/errors.h"
#include "pdf_decrypt.h"
#include "pdf_file_internal.h"
#include "pdf_object_stream.h"
#include "pdf_parser.h"
#include "pdf_writer.h"

namespace seal::engine {

namespace {
// Nested loads (a /Length in another object, an object stream's container) stay shallow.
constexpr int kMaxLoadDepth = 32;
// Containers whose decoded data stays: a page and its annotations often sit in different ones.
constexpr size_t kObjStmsWithData = 4;
}  // namespace

TPDFFile::TPDFFile() = default;
TPDFFile::~TPDFFile() = default;

// Returns every member to its freshly constructed state, so any open or close starts from here.
// The open functions call it again on failure, so a throw never leaves a partly read table behind.
void TPDFFile::Reset() {
  m_file = nullptr;
  m_trailer.reset();
  m_slots.clear();
  m_changed.clear();
  m_objStms.clear();
  m_decryptor.reset();
  m_decryptionProblem.clear();
  m_encryptNumber = 0;
  m_objStmsWithData.clear();
  // New objects take this as their trailing line break.
  m_lineBreak.assign(1, '\n');
  m_lastStartXref = 0;
  m_openedSize = 0;
  m_xrefStream = false;
  m_nextNumber = 0;
  m_revisions = 0;
  m_loadDepth = 0;
  m_names.clear();  // after every object that shares them
}

// If the progress callback returns false at 100, the open is refused and the catch below resets
// the file.
void TPDFFile::Open(platform::File& file, const ProgressFn& progress) {
  Reset();
  m_file = &file;
  try {
    m_openedSize = file.Size();
    ReadXrefChain(progress);
    SetUpDecryption();
    if (progress && !progress(100)) throw EElPDFError("Interrupted by user");
  } catch (...) {
    Reset();
    throw;
  }
}

void TPDFFile::OpenRevision(platform::File& file, int64_t end) {
  Reset();
  m_file = &file;
  try {
    // Reads the file as if it ended at end. For example, 5000 on a 3000-byte file reads all 3000
    // bytes, and a negative end gives 0. Load treats offsets at or past this size as missing.
    m_openedSize = std::clamp<int64_t>(end, 0, file.Size());
    ReadXrefChain({});
    SetUpDecryption();
  } catch (...) {
    Reset();
    throw;
  }
}

void TPDFFile::Close() { Reset(); }

platform::File& TPDFFile::Stream() const {
  if (!m_file) throw EElPDFError("Object not found");
  return *m_file;
}

TPDFDictionary& TPDFFile::Trailer() {
  if (!m_trailer) throw EElPDFError("Bad document trailer");
  return *m_trailer;
}

TPDFDictionary* TPDFFile::Root() {
  return m_trailer ? m_trailer->LookupAs<TPDFDictionary>("Root") : nullptr;
}

// This is true whenever the trailer has an Encrypt entry, even if the decryptor could not be
// built, so it does not mean the file can be read.
bool TPDFFile::IsEncrypted() const { return m_trailer && m_trailer->Has("Encrypt"); }

void TPDFFile::SetUpDecryption() {
  TPDFObject* encrypt = m_trailer ? m_trailer->Find("Encrypt") : nullptr;
  if (!encrypt) return;
  // The number is kept so that Load does not decrypt the encryption dictionary itself.
  if (auto* ref = encrypt->As<TPDFRef>()) m_encryptNumber = ref->Number();
  // A file that cannot be decrypted still opens: writing refuses it as before, and readers ask
  // CanDecrypt.
  try {
    // Loaded before the decryptor exists, so the dictionary stays as the file holds it.
    const TPDFDictionary* dict = DerefDict(encrypt);
    if (!dict) throw EElPDFError("Invalid encryption dictionary");
    std::string id;
    // The first element of ID is the file identifier that goes into the key. Without it the
    // identifier is empty.
    if (auto* ids = m_trailer->LookupAs<TPDFArray>("ID"); ids && ids->Count() > 0)
      if (auto* first = DerefAs<TPDFString>(ids->At(0))) id = first->Bytes();
    m_decryptor = std::make_unique<TPDFDecryptor>(*dict, id, m_password);
  } catch (const EElPDFError& e) {
    // The problem is kept as text and m_decryptor stays null, so stream data then passes through
    // undecrypted.
    m_decryptionProblem = e.what();
  }
}

std::string TPDFFile::DecryptStreamData(const TPDFStream& stream, TPDFObjectId id,
                                        std::string data) const {
  return m_decryptor ? m_decryptor->DecryptStream(stream, id, std::move(data)) : data;
}

int TPDFFile::Size() const { return m_trailer ? m_trailer->GetInt("Size") : 0; }

const TPDFXrefEntry* TPDFFile::XrefEntry(int number) const {
  if (number < 0 || size_t(number) >= m_slots.size() || !m_slots[size_t(number)].used)
    return nullptr;
  return &m_slots[size_t(number)].entry;
}

int TPDFFile::ObjectCount() const { return int(m_slots.size()); }

// For example, 10 slots give 9. An empty table gives 0.
int TPDFFile::MaxObjectNumber() const { return m_slots.empty() ? 0 : int(m_slots.size()) - 1; }

// Clamps to the file's current size, not to the opened size. For example, offset 90 and count 20
// on a 100-byte file return 10 bytes, and a short read shrinks the result further.
std::string TPDFFile::ReadBytes(int64_t offset, size_t count) const {
  if (!m_file || offset < 0) return {};
  int64_t size = m_file->Size();
  if (offset >= size) return {};
  count = size_t(std::min<int64_t>(int64_t(count), size - offset));
  std::string s(count, '\0');
  s.resize(m_file->ReadAt(offset, s.data(), count));
  return s;
}

// Gives null when the loaded object's generation differs from the one asked for.
TPDFIndirect* TPDFFile::Resolve(int number, int generation) {
  if (number < 0 || size_t(number) >= m_slots.size() || !m_slots[size_t(number)].used)
    return nullptr;
  TPDFIndirect* o = Load(number);
  return o && o->Generation() == generation ? o : nullptr;
}

TPDFIndirect* TPDFFile::Resolve(int number) {
  if (number < 0 || size_t(number) >= m_slots.size() || !m_slots[size_t(number)].used)
    return nullptr;
  return Load(number);
}

// Loaded and Missing slots answer at once. A slot found Loading was reached again while its own
// load was still running, so the answer is null rather than endless recursion.
TPDFIndirect* TPDFFile::Load(int number) {
  Slot& slot = m_slots[size_t(number)];
  switch (slot.state) {
    case Slot::State::Loaded:
      return slot.object.get();
    case Slot::State::Missing:
      return nullptr;
    case Slot::State::Loading:
      return nullptr;  // a cycle: the object leads back to itself
    case Slot::State::Unresolved:
      break;
  }
  // Load is re-entered for nested loads, so this depth cap bounds the recursion.
  if (m_loadDepth >= kMaxLoadDepth || !m_file) return nullptr;

  // Marks the slot while it loads; a failed load leaves it unresolved.
  struct Guard {
    TPDFFile& file;
    Slot& slot;
    Guard(TPDFFile& f, Slot& s) : file(f), slot(s) {
      slot.state = Slot::State::Loading;
      ++file.m_loadDepth;
    }
    ~Guard() {
      --file.m_loadDepth;
      if (slot.state == Slot::State::Loading) slot.state = Slot::State::Unresolved;
    }
  } guard(*this, slot);

  const TPDFXrefEntry e = slot.entry;
  std::unique_ptr<TPDFIndirect> obj;
  if (e.type == TPDFXrefEntry::InUse) {
    // An offset of 0 or below, or one at or past the opened size, marks the slot Missing for good.
    if (e.offset <= 0 || e.offset >= m_openedSize) {
      slot.state = Slot::State::Missing;
      return nullptr;
    }
    TPDFSource src(*m_file, m_openedSize);
    src.Seek(e.offset);
    TPDFParser parser(this, src);
    int n = 0, g = 0;
    if (!parser.ReadIndirectHeader(n, g))
      throw EElPDFParseError("Indirect object expected", e.offset, number);
    // A header that does not match the number and the table's generation throws instead of marking
    // the slot Missing, so the guard leaves the slot Unresolved.
    if (n != number || g != e.generation)
      throw EElPDFError(
          FormatText("possible error in Xref table: indirect expected %d:%d, got %d:%d", number,
                     e.generation, n, g),
          e.offset, number);
    obj = parser.ReadIndirectBody(n, g);
    // Members of object streams are not: their container was decrypted as a whole.
    if (m_decryptor && number != m_encryptNumber) m_decryptor->DecryptObject(*obj);
  } else if (e.type == TPDFXrefEntry::Compressed) {
    // LoadCompressed fills and marks the slot itself, so the object is returned directly.
    TPDFIndirect* o = LoadCompressed(number, e);
    if (!o) {
      slot.state = Slot::State::Missing;
      return nullptr;
    }
    return o;
  } else {
    // Free entries and any other entry type have no object.
    slot.state = Slot::State::Missing;
    return nullptr;
  }
  slot.object = std::move(obj);
  slot.state = Slot::State::Loaded;
  return slot.object.get();
}

TPDFObjectStream& TPDFFile::ObjectStream(int container) {
  // Each container is decoded once and then cached by its number. It must be an in-use entry of
  // its own, so a container listed as compressed inside another object stream is refused.
  if (auto it = m_objStms.find(container); it != m_objStms.end()) return *it->second;
  if (container <= 0 || size_t(container) >= m_slots.size() || !m_slots[size_t(container)].used ||
      m_slots[size_t(container)].entry.type != TPDFXrefEntry::InUse)
    throw EElPDFError("Invalid object stream", -1, container);
  auto os = std::make_unique<TPDFObjectStream>(*this, Load(container), -1);
  auto& ref = *os;
  m_objStms.emplace(container, std::move(os));
  return ref;
}

// Keeps a list with the most recently read container first. For example, with [5,3,8,2], reading 9
// gives [9,5,3,8,2], 2 releases its data and the list becomes [9,5,3,8]. Reading 3 instead gives
// [3,5,8,2] and releases nothing.
void TPDFFile::KeepObjectStreamData(int container) {
  // Only the few containers read last keep their decoded data.
  if (!m_objStmsWithData.empty() && m_objStmsWithData.front() == container) return;
  std::erase(m_objStmsWithData, container);
  m_objStmsWithData.push_front(container);
  if (m_objStmsWithData.size() > kObjStmsWithData) {
    // Callers read through ObjectStream first, so the container is already in the map.
    m_objStms[m_objStmsWithData.back()]->ReleaseData();
    m_objStmsWithData.pop_back();
  }
}

std::string TPDFFile::ObjectStreamText(int container, int64_t at, size_t length) {
  std::string text = ObjectStream(container).Text(at, length);
  KeepObjectStreamData(container);
  return text;
}

TPDFIndirect* TPDFFile::LoadCompressed(int number, const TPDFXrefEntry& e) {
  TPDFObjectStream& os = ObjectStream(e.container);
  // The table's index serves as a hint for finding the member. Members get generation 0 and are
  // not decrypted here.
  const int index = os.Find(number, e.index);
  auto value = os.Read(index, number, e.container);
  KeepObjectStreamData(e.container);
  if (!value) return nullptr;
  auto ind = std::make_unique<TPDFIndirect>(number, 0, std::move(value));
  ind->SetFile(this);
  ind->SetContainer(e.container, index);
  Slot& slot = m_slots[size_t(number)];
  slot.object = std::move(ind);
  slot.state = Slot::State::Loaded;
  return slot.object.get();
}

// The number is the larger of the next free number and the trailer's Size, and at least 1. For
// example, Size 12 with no earlier new object gives 12, and Size becomes 13.
TPDFIndirect* TPDFFile::NewIndirect(std::unique_ptr<TPDFObject> object) {
  if (!m_file || !m_trailer) throw EElPDFError("Object not found");
  int number = std::max(m_nextNumber, Size());
  if (number <= 0) number = 1;
  if (number >= kMaxObjectNumber) throw EElPDFError("Invalid object or generation number");
  if (size_t(number) < m_slots.size() && m_slots[size_t(number)].object)
    throw EElPDFError(FormatText("Object [%d, %d] already exists", number, 0));
  // A null object is stored as a null value, so the slot always holds an object.
  if (!object) object = std::make_unique<TPDFNull>();
  if (object->Trail().empty()) object->SetTrail(m_lineBreak);
  object->SetFile(this);
  auto ind = std::make_unique<TPDFIndirect>(number, 0, std::move(object));
  ind->SetFile(this);
  ind->SetObjTrail(m_lineBreak);
  ind->SetEndTrail(m_lineBreak);
  if (m_slots.size() <= size_t(number)) m_slots.resize(size_t(number) + 1);
  Slot& slot = m_slots[size_t(number)];
  slot.entry = {};
  slot.entry.number = number;
  slot.entry.type = TPDFXrefEntry::InUse;
  slot.object = std::move(ind);
  slot.state = Slot::State::Loaded;
  slot.used = true;
  TPDFIndirect* result = slot.object.get();
  m_nextNumber = number + 1;
  m_trailer->SetInt("Size", m_nextNumber);
  m_changed.push_back(result);
  return result;
}

TPDFIndirect* TPDFFile::NewDictionary() { return NewIndirect(std::make_unique<TPDFDictionary>()); }

TPDFIndirect* TPDFFile::NewStream() { return NewIndirect(std::make_unique<TPDFStream>()); }

// Only the very object held in the table for its number is accepted. Marking the same object twice
// appends it twice.
void TPDFFile::MarkChanged(TPDFIndirect* object) {
  if (!object || object->Number() <= 0 || size_t(object->Number()) >= m_slots.size() ||
      m_slots[size_t(object->Number())].object.get() != object)
    throw EElPDFTypeError("Only indirect objects allowed");
  m_changed.push_back(object);
}

TPDFUpdate TPDFFile::BuildUpdate(const ProgressFn& progress) {
  return TPDFIncrementalWriter(*this).Build(progress);
}

void TPDFFile::CommitUpdate(const TPDFUpdate& update, const SaveStepFn& step) {
  TPDFIncrementalWriter(*this).Commit(update, step);
}

}  // namespace seal::engine
