#pragma once
// Placement of seals on a document's pages: single seals, one seal on a list of pages, and
// straddle seals cut into strips across page edges. Shared by the three merging operations.
#include <string>
#include <vector>

#include "engine/document.h"
#include "merge/merge.h"
#include "merge/seal_description.h"
#include "platform/temp.h"

namespace seal::merge {

class SealPlacer {
 public:
  // tempImage: the call's temporary picture file (created exclusively, removed by the caller).
  SealPlacer(engine::TElPDFDocument& document, std::string tempImage)
      : m_doc(document), m_temp(std::move(tempImage)) {}

  // Queues the entries of one seal element. record: the record text every entry carries;
  // imageHex: the seal picture as hexadecimal text; forceVisible: behave as VqtSignType 2
  // whatever the element says (seal libraries).
  void Place(const SealElement& element, const std::string& record, const std::string& imageHex,
             bool forceVisible = false);

  const std::vector<PlacedSeal>& Placed() const { return m_placed; }

 private:
  struct Setup {
    const SealElement* element;
    const std::string* record;
    int opType;
    platform::DateTime time;
  };
  engine::TElPDFSignature& NewEntry(const Setup& s, int page, int x, int y, int w, int h,
                                    std::string image, bool embed);
  const engine::TElPDFPageInfo& Page(int number) const;  // 1-based, checked
  void Single(const Setup& s, const std::string& imageHex, bool embed);
  void PageRange(const Setup& s, const std::string& imageHex, bool visible);
  void Straddle(const Setup& s, const std::string& imageHex, bool visible);
  void WriteTemp(const std::string& bytes) const;
  std::string ReadTemp() const;

  engine::TElPDFDocument& m_doc;
  std::string m_temp;
  std::vector<PlacedSeal> m_placed;
};

}  // namespace seal::merge
