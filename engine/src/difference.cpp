// Difference analysis between a signed revision and the current document. The walk gives
// every reachable object the role of the path that reaches it; the objects that differ are
// then judged by that role: seals and signatures may be added, form fields filled, and
// anything that changes what a page shows is a change of its own.
#include "engine/difference.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/errors.h"
#include "engine/pdf_objects.h"

namespace seal::engine {

namespace {

using Level = ModificationLevel;

// Severity order: an object reached in several ways takes the highest of its roles.
enum class Role : uint8_t {
  // Order matters outside Mark too: JudgeObject accepts form-resource changes only from objects
  // whose old role is FormResources or one declared before it.
  SigValue,
  SigWidget,
  EmptySigAppearance,
  SigAppearance,
  SealWidget,
  SealAppearance,
  Perms,
  Dss,
  AcroForm,
  FieldList,
  FormResources,
  FormValue,
  FormAppearance,
  FormField,
  Info,
  Metadata,
  AnnotList,
  Annotation,
  AnnotAppearance,
  FormEntry,
  Catalog,
  CatalogEntry,
  TrailerEntry,
  PageTree,
  Page,
  PageEntry,
  PageResources,
  PageContent,
};

// Text for a report entry. JudgeObject appends the key for the catalog, page and form entry roles.
const char* RoleName(Role r) {
  switch (r) {
    case Role::SigValue:
      return "signature value";
    case Role::SigWidget:
      return "signature field";
    case Role::EmptySigAppearance:
      return "appearance of an unsigned signature field";
    case Role::SigAppearance:
      return "signature appearance";
    case Role::SealWidget:
      return "seal";
    case Role::SealAppearance:
      return "seal appearance";
    case Role::Perms:
      return "permissions";
    case Role::Dss:
      return "document security store";
    case Role::AcroForm:
      return "form";
    case Role::FieldList:
      return "form field list";
    case Role::FormResources:
      return "form resources";
    case Role::FormValue:
      return "form field value";
    case Role::FormAppearance:
      return "form field appearance";
    case Role::FormField:
      return "form field";
    case Role::Info:
      return "document information";
    case Role::Metadata:
      return "metadata";
    case Role::AnnotList:
      return "annotation list";
    case Role::Annotation:
      return "annotation";
    case Role::AnnotAppearance:
      return "annotation appearance";
    case Role::FormEntry:
      return "form entry";
    case Role::Catalog:
      return "catalog";
    case Role::CatalogEntry:
      return "catalog entry";
    case Role::TrailerEntry:
      return "trailer entry";
    case Role::PageTree:
      return "page tree";
    case Role::Page:
      return "page";
    case Role::PageEntry:
      return "page entry";
    case Role::PageResources:
      return "page resources";
    case Role::PageContent:
      return "page content";
  }
  return "object";
}

enum class FieldKind { Signature, Seal, Form, Annotation };

// Bounds parent chains and tree depth, so cyclic Parent or Kids links still end.
constexpr int kMaxChain = 32;

// Any exception while resolving, such as for a missing or damaged object, reads as absent.
TPDFIndirect* SafeResolve(TPDFFile& f, int number, int generation) {
  try {
    return f.Resolve(number, generation);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TPDFObject* SafeDeref(TPDFObject* o) {
  try {
    return Deref(o);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A stream counts as a dictionary here, so stream-valued nodes are walked like dictionaries.
TPDFDictionary* SafeDict(TPDFObject* o) {
  TPDFObject* d = SafeDeref(o);
  if (!d) return nullptr;
  if (auto* s = d->As<TPDFStream>()) return s;
  return d->As<TPDFDictionary>();
}

TPDFArray* SafeArray(TPDFObject* o) {
  TPDFObject* d = SafeDeref(o);
  return d ? d->As<TPDFArray>() : nullptr;
}

bool IsSigType(const std::string& ft) {
  // Compares against "sig" case-insensitively by setting bit 0x20 of each byte.
  return ft.size() == 3 && (ft[0] | 0x20) == 's' && (ft[1] | 0x20) == 'i' && (ft[2] | 0x20) == 'g';
}

// What an annotation or field is, from itself and its parents: seals first, as the field scan
// looks for them first.
FieldKind KindOf(TPDFDictionary* d, bool listedAsField) {
  // Each level checks the seal markers before /FT. A /FT /Sig on the node itself therefore returns
  // Signature before a seal marker on a parent is seen. A /Subtype /Widget with no /FT anywhere up
  // the chain gives Form.
  bool field = listedAsField || (d && d->GetName("Subtype") == "Widget");
  for (int i = 0; d && i < kMaxChain; ++i) {
    if (d->Has("VQTSign") || d->Has("VQTSign1")) return FieldKind::Seal;
    if (TPDFObject* ft = d->Find("FT")) {
      field = true;
      if (auto* n = ft->As<TPDFName>(); n && IsSigType(n->Name())) return FieldKind::Signature;
    }
    d = SafeDict(d->Find("Parent"));
  }
  return field ? FieldKind::Form : FieldKind::Annotation;
}

// The signature value of a signature field or its widget (V, also inherited).
TPDFObject* SignatureValueOf(TPDFDictionary* d) {
  // Returns the nearest /V up the chain, or nullptr for a null dictionary or when no /V is found.
  for (int i = 0; d && i < kMaxChain; ++i) {
    if (TPDFObject* v = d->Find("V")) return v;
    d = SafeDict(d->Find("Parent"));
  }
  return nullptr;
}

// Whether a text or choice field of the form has no /DA of its own or from its parents, so
// that a viewer laying out its text takes the form's /DA.
bool FieldsTakeFormAppearance(TPDFDictionary& form) {
  struct Node {
    TPDFObject* value;
    std::string type;
    bool hasAppearance;
    int depth;
  };
  std::vector<Node> stack;
  if (TPDFArray* fields = SafeArray(form.Find("Fields")))
    for (size_t i = 0; i < fields->Count(); ++i) stack.push_back({fields->At(i), {}, false, 0});
  std::set<int> seen;
  while (!stack.empty()) {
    Node n = stack.back();
    stack.pop_back();
    if (auto* r = n.value->As<TPDFRef>(); r && !seen.insert(r->Number()).second) continue;
    TPDFDictionary* d = SafeDict(n.value);
    if (!d) continue;
    if (auto* ft = SafeDeref(d->Find("FT")); ft && ft->As<TPDFName>())
      n.type = ft->As<TPDFName>()->Name();
    n.hasAppearance = n.hasAppearance || d->Has("DA");
    TPDFArray* kids = SafeArray(d->Find("Kids"));
    if (!kids || kids->Count() == 0 || n.depth >= kMaxChain) {
      if ((n.type == "Tx" || n.type == "Ch") && !n.hasAppearance) return true;
      continue;
    }
    for (size_t i = 0; i < kids->Count(); ++i)
      stack.push_back({kids->At(i), n.type, n.hasAppearance, n.depth + 1});
  }
  return false;
}

bool Equal(const TPDFObject* a, const TPDFObject* b, int depth = 0);

// Key order is ignored. Because the counts match, checking each key of a against b finds any key
// that only one side has.
bool EqualDicts(const TPDFDictionary& a, const TPDFDictionary& b, int depth) {
  if (a.Count() != b.Count()) return false;
  for (size_t i = 0; i < a.Count(); ++i)
    if (!Equal(a.ValueAt(i), b.Find(a.KeyAt(i)), depth + 1)) return false;
  return true;
}

// Values compared as a reader sees them; references by number, streams by dictionary and data.
bool Equal(const TPDFObject* a, const TPDFObject* b, int depth) {
  // References compare by number and generation only. A change inside the referenced object
  // therefore shows up as that object's own difference. Structures nested deeper than 64 compare
  // as unequal.
  if (!a || !b) return a == b;
  if (depth > 64) return false;
  if (a->Kind() != b->Kind()) return false;
  switch (a->Kind()) {
    case ObjKind::Null:
      return true;
    case ObjKind::Boolean:
      return a->As<TPDFBoolean>()->Value() == b->As<TPDFBoolean>()->Value();
    case ObjKind::Real:
      return a->As<TPDFReal>()->Value() == b->As<TPDFReal>()->Value() &&
             a->As<TPDFReal>()->IsValid() == b->As<TPDFReal>()->IsValid();
    case ObjKind::String:
      return a->As<TPDFString>()->Bytes() == b->As<TPDFString>()->Bytes();
    case ObjKind::Name:
      return a->As<TPDFName>()->Name() == b->As<TPDFName>()->Name();
    // Comments carry no content for a reader.
    case ObjKind::Comment:
      return true;
    case ObjKind::Ref:
      return a->As<TPDFRef>()->Number() == b->As<TPDFRef>()->Number() &&
             a->As<TPDFRef>()->Generation() == b->As<TPDFRef>()->Generation();
    case ObjKind::Array: {
      auto* x = a->As<TPDFArray>();
      auto* y = b->As<TPDFArray>();
      if (x->Count() != y->Count()) return false;
      for (size_t i = 0; i < x->Count(); ++i)
        if (!Equal(x->At(i), y->At(i), depth + 1)) return false;
      return true;
    }
    case ObjKind::Dictionary:
      return EqualDicts(*a->As<TPDFDictionary>(), *b->As<TPDFDictionary>(), depth);
    case ObjKind::Stream: {
      auto* x = a->As<TPDFStream>();
      auto* y = b->As<TPDFStream>();
      if (!EqualDicts(*x, *y, depth)) return false;
      try {
        // Data left at the same place of the same file is the same data: each revision of a
        // large image need not be read to see that.
        if (!x->HasDataInMemory() && !y->HasDataInMemory() && x->File() && y->File() &&
            &x->File()->Stream() == &y->File()->Stream() &&
            x->DataPosition() == y->DataPosition() && x->DataLength() == y->DataLength())
          return true;
        // Undecoded bytes are compared, so the same content under a different filter counts as
        // changed. A read failure counts as unequal.
        return x->RawData() == y->RawData();
      } catch (const std::exception&) {
        return false;
      }
    }
    case ObjKind::Indirect:
      return Equal(static_cast<const TPDFIndirect*>(a)->Object(),
                   static_cast<const TPDFIndirect*>(b)->Object(), depth + 1);
    default:
      return false;
  }
}

// Keys whose values differ, added and removed ones included.
std::vector<std::string> ChangedKeys(const TPDFDictionary* a, const TPDFDictionary* b) {
  std::vector<std::string> keys;
  if (a)
    for (size_t i = 0; i < a->Count(); ++i)
      if (!Equal(a->ValueAt(i), b ? b->Find(a->KeyAt(i)) : nullptr)) keys.push_back(a->KeyAt(i));
  if (b)
    for (size_t i = 0; i < b->Count(); ++i)
      if (!a || !a->Has(b->KeyAt(i))) keys.push_back(b->KeyAt(i));
  return keys;
}

// Keys a trailer or cross-reference stream has for the file's own structure.
bool IsTrailerKey(const std::string& key) {
  for (const char* k : {"Root", "Info", "Size", "Prev", "ID", "Encrypt", "XRefStm", "Type", "W",
                        "Index", "Filter", "DecodeParms", "Length"})
    if (key == k) return true;
  return false;
}

// Whether text is one well-formed XML element with only markup around it: tags nest and
// match, attribute values are quoted. Enough to tell an XMP packet from other bytes.
bool IsWellFormedXml(std::string_view x) {
  // A leading UTF-8 byte order mark is skipped. Processing instructions and comments may appear
  // anywhere, CDATA only inside an element, and a declaration only before the root. Text outside
  // the root must be whitespace. For example, "<a><b/></a>" passes and "<a></b>" fails.
  size_t p = x.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::vector<std::string_view> open;
  bool rootDone = false;
  auto skipTo = [&](std::string_view end) {
    const size_t at = x.find(end, p);
    if (at == std::string_view::npos) return false;
    p = at + end.size();
    return true;
  };
  auto isNameChar = [](char c) {
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=');
  };
  while (p < x.size()) {
    if (x[p] != '<') {
      const char c = x[p++];
      if (open.empty() && !(c == ' ' || c == '\t' || c == '\r' || c == '\n')) return false;
      continue;
    }
    if (x.compare(p, 2, "<?") == 0) {
      if (!skipTo("?>")) return false;
    } else if (x.compare(p, 4, "<!--") == 0) {
      if (!skipTo("-->")) return false;
    } else if (x.compare(p, 9, "<![CDATA[") == 0) {
      if (open.empty() || !skipTo("]]>")) return false;
    } else if (x.compare(p, 2, "<!") == 0) {
      if (!open.empty() || rootDone || !skipTo(">")) return false;
    } else if (x.compare(p, 2, "</") == 0) {
      const size_t start = p + 2;
      size_t end = start;
      while (end < x.size() && isNameChar(x[end])) ++end;
      const std::string_view name = x.substr(start, end - start);
      p = end;
      if (open.empty() || open.back() != name || !skipTo(">")) return false;
      open.pop_back();
      rootDone = open.empty();
    } else {
      if (rootDone) return false;
      const size_t start = p + 1;
      size_t end = start;
      while (end < x.size() && isNameChar(x[end])) ++end;
      if (end == start) return false;
      const std::string_view name = x.substr(start, end - start);
      p = end;
      for (;;) {
        // A start tag must end before the next '<'. Quoted values are skipped whole, so a '>'
        // inside quotes does not close the tag.
        if (p >= x.size() || x[p] == '<') return false;
        if (x[p] == '"' || x[p] == '\'') {
          const size_t close = x.find(x[p], p + 1);
          if (close == std::string_view::npos) return false;
          p = close + 1;
        } else if (x.compare(p, 2, "/>") == 0) {
          p += 2;
          rootDone = open.empty();
          break;
        } else if (x[p] == '>') {
          ++p;
          open.push_back(name);
          break;
        } else {
          ++p;
        }
      }
    }
  }
  // Exactly one root element must have been opened and closed.
  return rootDone && open.empty();
}

// What a metadata entry must be: an XML metadata stream whose data is well-formed XML.
bool IsXmlMetadata(const TPDFObject* value) {
  // Needs /Type /Metadata and /Subtype /XML, and decoded data that is well-formed. A decode
  // failure gives false.
  const auto* stream = value ? value->As<TPDFStream>() : nullptr;
  if (!stream || stream->GetName("Type") != "Metadata" || stream->GetName("Subtype") != "XML")
    return false;
  try {
    return IsWellFormedXml(stream->DecodedData());
  } catch (const std::exception&) {
    return false;
  }
}

// Page 0 means no page is known. The generation is kept so Judge resolves the same object in both
// states.
struct Reached {
  Role role;
  int page = 0;
  int generation = 0;
  std::string key;  // the catalog or page entry it hangs under
};

// The roles of every object reachable in one state of the document.
class Walker {
 public:
  explicit Walker(TPDFFile& file) : m_file(file) {}

  // Catalog, page tree, pages, annotation lists and fields are marked directly and recorded as
  // structural. Everything else is queued and walked only afterwards, so the structural set is
  // complete before WalkGeneric consults it.
  void Run() {
    TPDFDictionary& trailer = m_file.Trailer();
    TPDFObject* root = trailer.Find("Root");
    if (auto* r = root ? root->As<TPDFRef>() : nullptr) {
      Mark(*r, Role::Catalog, 0, {});
      m_structural.insert(r->Number());
      if (TPDFDictionary* catalog = SafeDict(root)) WalkCatalog(*catalog);
    }
    if (TPDFObject* info = trailer.Find("Info")) Queue(info, Role::Info, 0, "Info");
    // Whatever else the trailer points at is no part of the document's pages, but an object
    // reached from there must not be taken over as if nothing else used it.
    for (size_t i = 0; i < trailer.Count(); ++i)
      if (!IsTrailerKey(trailer.KeyAt(i)))
        Queue(trailer.ValueAt(i), Role::TrailerEntry, 0, trailer.KeyAt(i));
    while (!m_queue.empty()) {
      Item item = m_queue.back();
      m_queue.pop_back();
      WalkGeneric(item.value, item.role, item.page, item.key, 0);
    }
  }

  // Keyed by object number.
  const std::map<int, Reached>& Objects() const { return m_reached; }

 private:
  struct Item {
    TPDFObject* value;
    Role role;
    int page;
    std::string key;
  };

  // Records a reference; true when it is new or reached with a higher role than before.
  bool Mark(const TPDFRef& ref, Role role, int page, const std::string& key) {
    auto [it, fresh] =
        m_reached.try_emplace(ref.Number(), Reached{role, page, ref.Generation(), key});
    if (fresh) return true;
    if (it->second.page == 0) it->second.page = page;
    if (role <= it->second.role) return false;
    it->second.role = role;
    it->second.key = key;
    if (page) it->second.page = page;
    return true;
  }

  void Queue(TPDFObject* value, Role role, int page, const std::string& key) {
    if (value) m_queue.push_back({value, role, page, key});
  }

  // Pages and AcroForm are walked directly. Perms, DSS and Metadata get their own roles, /Type is
  // skipped, and any other entry is a catalog entry under its key.
  void WalkCatalog(TPDFDictionary& catalog) {
    for (size_t i = 0; i < catalog.Count(); ++i) {
      const std::string& key = catalog.KeyAt(i);
      TPDFObject* v = catalog.ValueAt(i);
      if (key == "Pages") {
        WalkPageTree(v, 0);
      } else if (key == "AcroForm") {
        if (auto* r = v->As<TPDFRef>()) {
          Mark(*r, Role::AcroForm, 0, key);
          m_structural.insert(r->Number());
        }
        if (TPDFDictionary* form = SafeDict(v)) WalkAcroForm(*form);
      } else if (key == "Perms") {
        Queue(v, Role::Perms, 0, key);
      } else if (key == "DSS") {
        Queue(v, Role::Dss, 0, key);
      } else if (key == "Metadata") {
        Queue(v, Role::Metadata, 0, key);
      } else if (key != "Type") {
        Queue(v, Role::CatalogEntry, 0, key);
      }
    }
  }

  // A node is inner when its /Type is Pages, or when it has no /Type but has Kids; any other node
  // is taken as a page. m_treeSeen keeps a shared or cyclic node from being walked or numbered
  // twice.
  void WalkPageTree(TPDFObject* node, int depth) {
    if (depth > kMaxChain) return;
    auto* ref = node->As<TPDFRef>();
    if (ref && !m_treeSeen.insert(ref->Number()).second) return;
    TPDFDictionary* d = SafeDict(node);
    const std::string type = d ? d->GetName("Type") : std::string();
    const bool inner = type == "Pages" || (type.empty() && d && d->Has("Kids"));
    if (!inner) {
      WalkPage(node, d);
      return;
    }
    if (ref) {
      Mark(*ref, Role::PageTree, 0, {});
      m_structural.insert(ref->Number());
    }
    for (size_t i = 0; i < d->Count(); ++i) {
      const std::string& key = d->KeyAt(i);
      if (key == "Kids") {
        if (TPDFArray* kids = SafeArray(d->ValueAt(i))) {
          // An indirect Kids array is structural in its own right.
          if (auto* kr = d->ValueAt(i)->As<TPDFRef>()) {
            Mark(*kr, Role::PageTree, 0, {});
            m_structural.insert(kr->Number());
          }
          for (size_t k = 0; k < kids->Count(); ++k) WalkPageTree(kids->At(k), depth + 1);
        }
      } else if (key != "Parent") {
        // Inherited attributes (Resources, MediaBox) shape every page below.
        Queue(d->ValueAt(i), Role::PageResources, 0, key);
      }
    }
  }

  void WalkPage(TPDFObject* node, TPDFDictionary* page) {
    // Pages are numbered from 1 in tree order. The count rises even when the page dictionary
    // cannot be read, so later pages keep their numbers.
    const int number = ++m_pages;
    if (auto* ref = node->As<TPDFRef>()) {
      Mark(*ref, Role::Page, number, {});
      m_structural.insert(ref->Number());
    }
    if (!page) return;
    for (size_t i = 0; i < page->Count(); ++i) {
      const std::string& key = page->KeyAt(i);
      TPDFObject* v = page->ValueAt(i);
      if (key == "Contents") {
        Queue(v, Role::PageContent, number, key);
      } else if (key == "Resources") {
        Queue(v, Role::PageResources, number, key);
      } else if (key == "Annots") {
        if (auto* r = v->As<TPDFRef>()) {
          Mark(*r, Role::AnnotList, number, key);
          m_structural.insert(r->Number());
        }
        if (TPDFArray* annots = SafeArray(v))
          for (size_t k = 0; k < annots->Count(); ++k) WalkField(annots->At(k), number, false, 0);
      } else if (key != "Parent") {
        Queue(v, Role::PageEntry, number, key);
      }
    }
  }

  // Fields are walked as fields, /DR as form resources, and every other form entry as a form entry
  // under its key.
  void WalkAcroForm(TPDFDictionary& form) {
    for (size_t i = 0; i < form.Count(); ++i) {
      const std::string& key = form.KeyAt(i);
      TPDFObject* v = form.ValueAt(i);
      if (key == "Fields") {
        if (auto* r = v->As<TPDFRef>()) {
          Mark(*r, Role::FieldList, 0, key);
          m_structural.insert(r->Number());
        }
        if (TPDFArray* fields = SafeArray(v))
          for (size_t k = 0; k < fields->Count(); ++k) WalkField(fields->At(k), 0, true, 0);
      } else if (key == "DR") {
        Queue(v, Role::FormResources, 0, key);
      } else {
        Queue(v, Role::FormEntry, 0, key);
      }
    }
  }

  // Fields, widgets and other annotations: reached from a page's Annots or the form's Fields.
  void WalkField(TPDFObject* value, int page, bool listedAsField, int depth) {
    // The role follows KindOf, which looks at the node and its parents.
    if (depth > kMaxChain) return;
    TPDFDictionary* d = SafeDict(value);
    const FieldKind kind = KindOf(d, listedAsField);
    const Role role = kind == FieldKind::Signature ? Role::SigWidget
                      : kind == FieldKind::Seal    ? Role::SealWidget
                      : kind == FieldKind::Form    ? Role::FormField
                                                   : Role::Annotation;
    if (auto* ref = value->As<TPDFRef>()) {
      // again is true only when Mark reported nothing new and the field was seen before. A field
      // reached again with a higher role is therefore walked again, so its entries are queued
      // under the higher role.
      const bool again = !Mark(*ref, role, page, {}) && !m_fieldSeen.insert(ref->Number()).second;
      m_fieldSeen.insert(ref->Number());
      m_structural.insert(ref->Number());
      if (again) return;
    }
    if (!d) return;
    // The appearance of a signature field not yet signed is replaced when it is signed.
    const Role appearance =
        kind == FieldKind::Signature
            ? (SignatureValueOf(d) ? Role::SigAppearance : Role::EmptySigAppearance)
        : kind == FieldKind::Seal ? Role::SealAppearance
        : kind == FieldKind::Form ? Role::FormAppearance
                                  : Role::AnnotAppearance;
    for (size_t i = 0; i < d->Count(); ++i) {
      const std::string& key = d->KeyAt(i);
      TPDFObject* v = d->ValueAt(i);
      if (key == "P") continue;  // back to the page, walked as a page
      if (key == "Kids") {
        if (TPDFArray* kids = SafeArray(v))
          for (size_t k = 0; k < kids->Count(); ++k) WalkField(kids->At(k), page, true, depth + 1);
      } else if (key == "Parent") {
        WalkField(v, page, true, depth + 1);
      } else if (key == "Popup" || key == "IRT") {
        WalkField(v, page, false, depth + 1);
      } else if (key == "V") {
        // A seal's /V counts as part of its appearance; a signature's /V is the signature value.
        Queue(v,
              kind == FieldKind::Signature ? Role::SigValue
              : kind == FieldKind::Seal    ? Role::SealAppearance
                                           : Role::FormValue,
              page, key);
      } else if (key == "DR") {
        Queue(v, Role::FormResources, page, key);
      } else {
        // Every other entry, /AP and /MK among them, takes the kind's appearance role.
        Queue(v, appearance, page, key);
      }
    }
  }

  // Everything a value refers to takes its role, except objects judged by their own rules.
  void WalkGeneric(TPDFObject* value, Role role, int page, const std::string& key, int depth) {
    // Only references receive roles; direct arrays and dictionaries belong to the object holding
    // them and are walked in place. A structural number stops the walk, as does a Mark that adds
    // nothing, which also ends cycles.
    if (!value || depth > 256) return;
    switch (value->Kind()) {
      case ObjKind::Ref: {
        auto* ref = value->As<TPDFRef>();
        if (m_structural.count(ref->Number())) return;
        if (!Mark(*ref, role, page, key)) return;
        if (TPDFIndirect* obj = SafeResolve(m_file, ref->Number(), ref->Generation()))
          WalkGeneric(obj->Object(), role, page, key, depth + 1);
        return;
      }
      case ObjKind::Array: {
        auto* a = value->As<TPDFArray>();
        for (size_t i = 0; i < a->Count(); ++i) WalkGeneric(a->At(i), role, page, key, depth + 1);
        return;
      }
      case ObjKind::Dictionary:
      case ObjKind::Stream: {
        auto* d = static_cast<TPDFDictionary*>(value);
        for (size_t i = 0; i < d->Count(); ++i) {
          // A back-pointer to a page or parent is not what this value shows.
          if (d->KeyAt(i) == "P" || d->KeyAt(i) == "Parent") continue;
          WalkGeneric(d->ValueAt(i), role, page, key, depth + 1);
        }
        return;
      }
      default:
        return;
    }
  }

  TPDFFile& m_file;
  std::map<int, Reached> m_reached;
  std::set<int> m_structural, m_treeSeen, m_fieldSeen;
  std::vector<Item> m_queue;
  int m_pages = 0;
};

// Judges the objects that differ between the two states.
class Judge {
 public:
  Judge(TPDFFile& before, TPDFFile& after) : m_before(before), m_after(after) {}

  // Only objects the current document reaches are compared. An object no longer reached shows up
  // as a change in whatever used to point at it.
  DifferenceReport Run() {
    Walker walker(m_after);
    walker.Run();
    // How the signed revision reached each object: an object it used in one way must not be
    // taken over for another.
    Walker old(m_before);
    old.Run();
    // m_old points into old, a local, and is reset before Run returns so OldRole never reads a
    // dead map.
    m_old = &old.Objects();
    TPDFObject* oldRoot = m_before.Trailer().Find("Root");
    TPDFObject* newRoot = m_after.Trailer().Find("Root");
    // Root is compared by reference, so a catalog rewritten under the same number is judged as an
    // object instead.
    if (!Equal(oldRoot, newRoot))
      Add(Level::Other, 0, "catalog", "the document has a new catalog", 0);
    // A changed /Encrypt is Other, while a changed /Info is allowed with signatures and seals.
    for (const char* key : {"Encrypt", "Info"}) {
      if (!Equal(m_before.Trailer().Find(key), m_after.Trailer().Find(key)))
        Add(std::string(key) == "Info" ? Level::SignaturesAndSeals : Level::Other, 0, "trailer",
            std::string("/") + key + " changed", 0);
    }
    for (const auto& [number, reached] : walker.Objects()) {
      // Both states are resolved by the generation the current walk recorded.
      TPDFIndirect* oldObj = SafeResolve(m_before, number, reached.generation);
      TPDFIndirect* newObj = SafeResolve(m_after, number, reached.generation);
      if (!oldObj && !newObj) continue;
      if (oldObj && newObj && Equal(oldObj->Object(), newObj->Object())) continue;
      JudgeObject(number, reached, oldObj ? oldObj->Object() : nullptr,
                  newObj ? newObj->Object() : nullptr);
    }
    m_old = nullptr;
    return std::move(m_report);
  }

 private:
  // The role the signed revision gave an object; nullptr when it did not reach it.
  const Reached* OldRole(int number) const {
    if (!m_old) return nullptr;
    auto it = m_old->find(number);
    return it == m_old->end() ? nullptr : &it->second;
  }

  // The report level becomes the highest level added so far.
  void Add(Level level, int page, const std::string& role, const std::string& detail, int object,
           bool seal = false) {
    m_report.changes.push_back({level, page, role, detail, object, seal});
    m_report.level = std::max(m_report.level, level);
  }

  // Only a reference can have existed before; a direct value counts as new.
  bool ExistedBefore(const TPDFObject* value) {
    auto* r = value ? value->As<TPDFRef>() : nullptr;
    return r && SafeResolve(m_before, r->Number(), r->Generation()) != nullptr;
  }

  void JudgeObject(int number, const Reached& at, TPDFObject* oldValue, TPDFObject* newValue) {
    std::string role = RoleName(at.role);
    if (at.role == Role::CatalogEntry || at.role == Role::PageEntry || at.role == Role::FormEntry)
      role += " /" + at.key;
    const int page = at.page;
    // A removed annotation or annotation appearance counts as an annotation change; any other
    // removal is Other.
    if (!newValue) {
      const Level level = at.role == Role::Annotation || at.role == Role::AnnotAppearance
                              ? Level::Annotations
                              : Level::Other;
      Add(level, page, role, "removed", number);
      return;
    }
    auto* newDict = newValue->As<TPDFDictionary>() ? static_cast<TPDFDictionary*>(newValue)
                    : newValue->As<TPDFStream>()   ? newValue->As<TPDFStream>()
                                                   : nullptr;
    if (!oldValue) {
      JudgeNew(number, at, role, newDict);
      return;
    }
    auto* oldDict = oldValue->As<TPDFDictionary>() ? static_cast<TPDFDictionary*>(oldValue)
                    : oldValue->As<TPDFStream>()   ? oldValue->As<TPDFStream>()
                                                   : nullptr;
    switch (at.role) {
      case Role::Catalog:
        if (oldDict && newDict) return JudgeCatalog(number, *oldDict, *newDict);
        break;
      case Role::AcroForm:
        if (newDict) return JudgeAcroForm(number, oldDict, newDict);
        break;
      case Role::FieldList:
        return JudgeFieldList(number, oldValue->As<TPDFArray>(), newValue->As<TPDFArray>());
      case Role::Page:
        if (oldDict && newDict) return JudgePage(number, page, *oldDict, *newDict);
        break;
      case Role::AnnotList:
        return JudgeAnnotList(number, page, oldValue->As<TPDFArray>(), newValue->As<TPDFArray>());
      case Role::SigWidget:
        // Signing an empty field fills in its value and appearance.
        if (!SignatureValueOf(oldDict) && newDict && SignatureValueOf(newDict) &&
            !ExistedBefore(SignatureValueOf(newDict)))
          return Add(Level::SignaturesAndSeals, page, role, "signed", number);
        return Add(Level::Other, page, role, "changed", number);
      case Role::FormField: {
        bool filling = true;
        // Filling only when every changed key is /V, /AS or /AP. For example, a change to /V alone
        // is filling, but /V together with /Rect is Other.
        for (const std::string& k : ChangedKeys(oldDict, newDict))
          filling = filling && (k == "V" || k == "AS" || k == "AP");
        return Add(filling ? Level::FormFilling : Level::Other, page, role,
                   filling ? "filled in" : "changed", number);
      }
      case Role::EmptySigAppearance:
      case Role::SigAppearance: {
        // Signing a prepared field may rewrite its appearance in place; the appearance of a
        // field that was signed already, or an object used otherwise before, must stay.
        const Reached* before = OldRole(number);
        // Only an appearance the signed revision knew as that of an empty signature field may be
        // replaced.
        if (before && before->role == Role::EmptySigAppearance)
          return Add(Level::SignaturesAndSeals, page, role, "replaced by the signature's", number);
        break;
      }
      case Role::FormResources:
        // Fonts and other resources signers add for their fields' appearances.
        if (const Reached* before = OldRole(number); !before || before->role <= Role::FormResources)
          return Add(Level::SignaturesAndSeals, page, role, "changed", number);
        break;
      case Role::Metadata:
        return JudgeMetadata(number, newValue, "changed");
      case Role::Info:
        return Add(Level::SignaturesAndSeals, page, role, "changed", number);
      case Role::FormValue:
      case Role::FormAppearance:
        return Add(Level::FormFilling, page, role, "changed", number);
      case Role::Annotation:
      case Role::AnnotAppearance:
        return Add(Level::Annotations, page, role, "changed", number);
      case Role::Perms:
      case Role::Dss:
        return Add(Level::SignaturesAndSeals, page, role, "changed", number);
      default:
        break;
    }
    // The seal flag lets CertificationLevel count a changed seal widget at least as an annotation
    // change.
    Add(Level::Other, page, role, "changed", number, at.role == Role::SealWidget);
  }

  // A new signature widget without a value is an annotation change. One whose value is an object
  // that existed before is Other.
  void JudgeNew(int number, const Reached& at, const std::string& role, TPDFDictionary* d) {
    const int page = at.page;
    switch (at.role) {
      case Role::SigWidget: {
        TPDFObject* v = SignatureValueOf(d);
        if (!v) return Add(Level::Annotations, page, role, "added without a signature", number);
        if (ExistedBefore(v))
          return Add(Level::Other, page, role, "added over an existing signature value", number);
        return Add(Level::SignaturesAndSeals, page, role, "added", number);
      }
      case Role::SigValue:
      case Role::SigAppearance:
      case Role::EmptySigAppearance:
      case Role::Perms:
      case Role::Dss:
      case Role::FormResources:
      case Role::Info:
        return Add(Level::SignaturesAndSeals, page, role, "added", number);
      case Role::Metadata:
        return JudgeMetadata(number, d, "added");
      case Role::SealWidget:
      case Role::SealAppearance:
        return Add(Level::SignaturesAndSeals, page, role, "added", number, true);
      case Role::FormValue:
      case Role::FormAppearance:
        return Add(Level::FormFilling, page, role, "added", number);
      case Role::Annotation:
      case Role::AnnotAppearance:
        return Add(Level::Annotations, page, role, "added", number);
      case Role::AnnotList:
      case Role::FieldList:
      case Role::AcroForm:
        // Judged as the entry of the page or form that now points at it.
        return;
      default:
        return Add(Level::Other, page, role, "added", number);
    }
  }

  // An unchanged reference to the form is skipped, since the form object is judged when it is
  // visited. An inline or replaced form is judged key by key against the old one.
  void JudgeCatalog(int number, const TPDFDictionary& before, const TPDFDictionary& after) {
    for (const std::string& key : ChangedKeys(&before, &after)) {
      if (key == "AcroForm") {
        TPDFObject* o = before.Find(key);
        TPDFObject* n = after.Find(key);
        if (n && n->As<TPDFRef>() && o && Equal(o, n)) continue;
        JudgeAcroForm(number, SafeDict(o), SafeDict(n));
      } else if (key == "Perms" || key == "DSS") {
        Add(Level::SignaturesAndSeals, 0, "catalog", "/" + key + " changed", number);
      } else if (key == "Metadata") {
        // A new metadata stream, or the old one rewritten, is judged as metadata itself; the
        // entry may not be dropped or aimed at an object the document already had.
        auto* o = before.Find(key) ? before.Find(key)->As<TPDFRef>() : nullptr;
        auto* n = after.Find(key) ? after.Find(key)->As<TPDFRef>() : nullptr;
        // For example, a /Metadata aimed at a new object 40 is allowed. One aimed at an existing
        // object 7 other than the old metadata is Other, and so is a removed or direct entry.
        const bool ok = n && (!ExistedBefore(n) || (o && o->Number() == n->Number()));
        Add(ok ? Level::SignaturesAndSeals : Level::Other, 0, "catalog",
            ok ? "/Metadata changed" : "/Metadata replaced by something other than new metadata",
            number);
      } else {
        Add(Level::Other, 0, "catalog", "/" + key + " changed", number);
      }
    }
  }

  // before is null when the form is new, so every key then counts as changed.
  void JudgeAcroForm(int number, TPDFDictionary* before, TPDFDictionary* after) {
    if (!after) return Add(Level::Other, 0, "form", "removed", number);
    for (const std::string& key : ChangedKeys(before, after)) {
      TPDFObject* o = before ? before->Find(key) : nullptr;
      TPDFObject* n = after->Find(key);
      if (key == "Fields") {
        if (n && n->As<TPDFRef>() && o && Equal(o, n)) continue;
        JudgeFieldList(number, SafeArray(o), SafeArray(n));
      } else if (key == "DR") {
        // Default resources only feed appearances a viewer makes for form fields; signature
        // and seal writers add and replace entries there.
        Add(Level::SignaturesAndSeals, 0, "form", "/DR changed", number);
      } else if (key == "SigFlags") {
        Add(Level::SignaturesAndSeals, 0, "form", "/SigFlags changed", number);
      } else if (key == "DA" && !FieldsTakeFormAppearance(*after)) {
        // Signature writers set it with /DR; it shapes only text a viewer lays out for
        // fields without their own, and no field here is one.
        Add(Level::SignaturesAndSeals, 0, "form", "/DA changed", number);
      } else if (key == "NeedAppearances") {
        Add(Level::FormFilling, 0, "form", "/NeedAppearances changed", number);
      } else {
        Add(Level::Other, 0, "form", "/" + key + " changed", number);
      }
    }
  }

  // Direct entries have no number and are ignored.
  static std::set<int> RefNumbers(const TPDFArray* a) {
    std::set<int> s;
    if (a)
      for (size_t i = 0; i < a->Count(); ++i)
        if (auto* r = a->At(i)->As<TPDFRef>()) s.insert(r->Number());
    return s;
  }

  // Each removed field reference adds one Other entry. A field written directly, or an old object
  // newly listed as a field, is also Other. New objects pass here and are judged on their own.
  void JudgeFieldList(int number, TPDFArray* before, TPDFArray* after) {
    const std::set<int> old = RefNumbers(before), now = RefNumbers(after);
    for (int n : old)
      if (!now.count(n)) Add(Level::Other, 0, "form field list", "field removed", number);
    if (after)
      for (size_t i = 0; i < after->Count(); ++i) {
        auto* r = after->At(i)->As<TPDFRef>();
        if (!r) {
          Add(Level::Other, 0, "form field list", "field written in place", number);
        } else if (!old.count(r->Number()) && ExistedBefore(r)) {
          Add(Level::Other, 0, "form field list", "an existing object listed as a field", number);
        }
      }
  }

  // Only the /Annots entry is tolerated; any other changed page key is Other.
  void JudgePage(int number, int page, const TPDFDictionary& before, const TPDFDictionary& after) {
    for (const std::string& key : ChangedKeys(&before, &after)) {
      if (key == "Annots") {
        TPDFObject* o = before.Find(key);
        TPDFObject* n = after.Find(key);
        if (n && n->As<TPDFRef>() && o && Equal(o, n)) continue;
        JudgeAnnotList(number, page, SafeArray(o), SafeArray(n));
      } else {
        Add(Level::Other, page, "page", "/" + key + " changed", number);
      }
    }
  }

  // Annotations that were on the page before: they may stay, new ones are judged themselves.
  void JudgeAnnotList(int number, int page, TPDFArray* before, TPDFArray* after) {
    const std::set<int> old = RefNumbers(before), now = RefNumbers(after);
    for (int n : old) {
      if (now.count(n)) continue;
      // The removed annotation is resolved at generation 0. Removing a plain annotation is an
      // annotation change; removing a field, signature or seal widget is Other.
      TPDFIndirect* gone = SafeResolve(m_before, n, 0);
      TPDFDictionary* d = gone ? SafeDict(gone->Object()) : nullptr;
      const FieldKind kind = KindOf(d, false);
      Add(kind == FieldKind::Annotation ? Level::Annotations : Level::Other, page,
          "annotation list", "annotation " + std::to_string(n) + " removed", number);
    }
    if (after)
      for (size_t i = 0; i < after->Count(); ++i) {
        auto* r = after->At(i)->As<TPDFRef>();
        if (!r) {
          Add(Level::Annotations, page, "annotation list", "annotation written in place", number);
        } else if (!old.count(r->Number()) && ExistedBefore(r)) {
          Add(Level::Annotations, page, "annotation list",
              "existing object " + std::to_string(r->Number()) + " added", number);
        }
      }
  }

  // XMP metadata a signer updates may change; anything else in its place is a change of its own.
  void JudgeMetadata(int number, const TPDFObject* value, const std::string& detail) {
    // Whether the value is well-formed XML metadata decides between an allowed change and Other.
    if (IsXmlMetadata(value)) return Add(Level::SignaturesAndSeals, 0, "metadata", detail, number);
    Add(Level::Other, 0, "metadata", detail + ", and is not XML metadata", number);
  }

  TPDFFile& m_before;
  TPDFFile& m_after;
  const std::map<int, Reached>* m_old = nullptr;
  DifferenceReport m_report;
};

}  // namespace

const char* ModificationLevelName(ModificationLevel level) {
  switch (level) {
    case Level::None:
      return "none";
    case Level::SignaturesAndSeals:
      return "signatures and seals";
    case Level::FormFilling:
      return "form filling";
    case Level::Annotations:
      return "annotations";
    case Level::Other:
      return "other changes";
  }
  return "other changes";
}

// Seal changes count at least as annotation changes. For example, an added seal recorded as a
// signatures-and-seals change raises the level to Annotations.
ModificationLevel DifferenceReport::CertificationLevel() const {
  Level level = Level::None;
  for (const Modification& m : changes)
    level = std::max(level, m.seal ? std::max(m.level, Level::Annotations) : m.level);
  return level;
}

// Maps the certification /P value: 1 or less allows no changes, 2 allows form filling, and 3 or
// more allows annotations.
ModificationLevel AllowedByCertification(int p) {
  if (p <= 1) return Level::None;
  if (p == 2) return Level::FormFilling;
  return Level::Annotations;
}

DifferenceReport CompareRevisions(TPDFFile& before, TPDFFile& after) {
  return Judge(before, after).Run();
}

// Opens the part of the same stream that ends at end as the signed revision, with the current
// password. If it cannot be read, the report holds one Other change instead of an exception.
DifferenceReport CompareWithRevision(TPDFFile& current, int64_t end) {
  TPDFFile before;
  before.SetPassword(current.Password());
  try {
    before.OpenRevision(current.Stream(), end);
  } catch (const std::exception& e) {
    DifferenceReport r;
    r.level = Level::Other;
    r.changes.push_back({Level::Other, 0, "revision",
                         std::string("the signed revision cannot be read: ") + e.what(), 0, false});
    return r;
  }
  return CompareRevisions(before, current);
}

}  // namespace seal::engine
