// Security handlers for signatures read from a file.
#include "engine/document.h"
#include "engine/errors.h"
#include "engine/security_handler.h"
#include "engine/signature.h"
#include "sig_internal.h"

namespace seal::engine {

namespace {

// The password-based handler is known by name only: the seal paths never decrypt, and it
// validates no signature.
class TStandardSecurityHandler : public TElPDFSecurityHandler {
 public:
  std::string Name() const override { return "Standard"; }
  // Never claims a sub-filter, so Find returns it only when the Filter name matches.
  bool AcceptsSubFilter(std::string_view) const override { return false; }
};

}  // namespace

// Both built-in handlers are registered up front, so registering another handler with either name
// throws.
TElPDFSecurityHandlerRegistry::TElPDFSecurityHandlerRegistry() {
  Register(std::make_unique<TStandardSecurityHandler>());
  Register(std::make_unique<TElPDFPublicKeySecurityHandler>());
}

TElPDFSecurityHandlerRegistry::~TElPDFSecurityHandlerRegistry() = default;

void TElPDFSecurityHandlerRegistry::Register(std::unique_ptr<TElPDFSecurityHandler> handler) {
  for (const auto& h : m_handlers)
    if (h->Name() == handler->Name()) throw EElPDFError("Security handler already registered");
  m_handlers.push_back(std::move(handler));
}

// Removes the first handler with that name, or throws when none matches.
void TElPDFSecurityHandlerRegistry::Unregister(std::string_view name) {
  for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
    if ((*it)->Name() == name) {
      m_handlers.erase(it);
      return;
    }
  }
  throw EElPDFError("Security handler not found");
}

// A handler matching the Filter name wins; only when none does is the first handler that accepts
// the sub-filter chosen. Returns null when neither matches.
TElPDFSecurityHandler* TElPDFSecurityHandlerRegistry::Find(std::string_view filter,
                                                           std::string_view subFilter) const {
  for (const auto& h : m_handlers)
    if (h->Name() == filter) return h.get();
  for (const auto& h : m_handlers)
    if (h->AcceptsSubFilter(subFilter)) return h.get();
  return nullptr;
}

void TElPDFDocument::AttachSecurityHandler(TElPDFSignature& sig) {
  // sig.handler becomes null when neither the filter nor the sub-filter is known.
  sig.handler = m_handlers.Find(sig.filter, sig.subFilter);
}

namespace sig {

TPDFIndirect* CatalogObject(TPDFFile& file) {
  TPDFObject* root = file.Trailer().Find("Root");
  TPDFRef* ref = root ? root->As<TPDFRef>() : nullptr;
  TPDFIndirect* obj = ref ? ref->Resolve() : nullptr;
  // Null unless Root is a reference that resolves to an object holding a dictionary.
  return obj && obj->Dict() ? obj : nullptr;
}

bool HasTemplates(TPDFFile& file) {
  TPDFDictionary* root = file.Root();
  TPDFDictionary* names = root ? DerefDict(root->Lookup("Names")) : nullptr;
  TPDFDictionary* templates = names ? DerefDict(names->Lookup("Templates")) : nullptr;
  TPDFArray* list = templates ? templates->LookupAs<TPDFArray>("Names") : nullptr;
  // True only when Names, Templates and its Names array all exist and the array is not empty.
  return list && list->Count() > 0;
}

}  // namespace sig

}  // namespace seal::engine
