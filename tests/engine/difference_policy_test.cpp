// What a later update may do to a signed document: what a second signer's tool writes (its
// field and widget, fonts for the form, updated XMP metadata, the appearance of the prepared
// field it signs) stays at the signatures level; the same kinds of object turned to other uses
// (bogus metadata, an appearance used elsewhere or already signed) are changes of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/difference.h"
#include "engine/document.h"
#include "engine/pdf_file.h"
#include "engine/pdf_objects.h"
#include "engine/verdict.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "signing_fixture.h"
#include "test_util.h"

namespace seal::test {
namespace {

using engine::ModificationLevel;
using engine::TPDFArray;
using engine::TPDFDictionary;
using engine::TPDFFile;
using engine::TPDFIndirect;

// XMP packet template. %s takes the ModifyDate, so the metadata can be rewritten with only its
// date changed.
const char kXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:ModifyDate>%s</xmp:ModifyDate>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";

std::string Xmp(const char* date) {
  // The buffer holds the template plus a short date. snprintf truncates anything longer instead of
  // writing past the buffer.
  char text[1024];
  std::snprintf(text, sizeof text, kXmp, date);
  return text;
}

// Makes a new indirect stream, sets each pair as a name entry of its dictionary, then stores the
// data.
TPDFIndirect* NewStream(TPDFFile& pdf, const std::string& data,
                        std::initializer_list<std::pair<const char*, const char*>> names) {
  TPDFIndirect* s = pdf.NewStream();
  auto* stream = s->Object()->As<engine::TPDFStream>();
  for (const auto& [key, value] : names) stream->SetName(key, value);
  stream->SetData(data);
  return s;
}

engine::TPDFStream* StreamOf(TPDFIndirect* object) {
  return object->Object()->As<engine::TPDFStream>();
}

// One update written through the engine's own writer.
void Update(const std::string& path, const std::function<void(TPDFFile&)>& change) {
  // Opened for writing. SaveIncremental appends a new revision after the existing bytes, which is
  // how a later signer's tool would save.
  auto file = platform::File::Open(path, platform::OpenMode::ReadWriteDenyWrite);
  TPDFFile pdf;
  pdf.Open(file);
  change(pdf);
  pdf.SaveIncremental();
}

TPDFIndirect* Catalog(TPDFFile& pdf) {
  // Follows the trailer's Root reference to the catalog.
  return pdf.Resolve(*pdf.Trailer().Find("Root")->As<engine::TPDFRef>());
}

TPDFIndirect* Named(TPDFFile& pdf, const char* key) {
  // Resolves a catalog entry by key. It is used for AcroForm, Metadata and FooFont, each stored as
  // a reference.
  return pdf.Resolve(*Catalog(pdf)->Dict()->Find(key)->As<engine::TPDFRef>());
}

TPDFIndirect* FirstPage(TPDFFile& pdf) {
  TPDFIndirect* node = pdf.Resolve(*Catalog(pdf)->Dict()->Find("Pages")->As<engine::TPDFRef>());
  // Walks down the page tree through the first kid until a node is no longer typed Pages, which
  // gives the first page.
  while (node->Dict()->GetName("Type") == "Pages")
    node = pdf.Resolve(*node->Dict()->LookupAs<TPDFArray>("Kids")->At(0)->As<engine::TPDFRef>());
  return node;
}

// An unsigned signature field with an appearance of its own, on the first page.
TPDFIndirect* PreparedField(TPDFFile& pdf, const char* name, TPDFIndirect* appearance,
                            TPDFArray& fields) {
  TPDFIndirect* field = pdf.NewDictionary();
  TPDFDictionary* d = field->Dict();
  d->SetName("Type", "Annot");
  d->SetName("Subtype", "Widget");
  d->SetName("FT", "Sig");
  d->SetString("T", name);
  d->SetRect("Rect", 10, 10, 110, 60);
  auto ap = std::make_unique<TPDFDictionary>();
  ap->SetRef("N", appearance);
  d->Set("AP", std::move(ap));
  TPDFIndirect* page = FirstPage(pdf);
  TPDFArray* annots = page->Dict()->LookupAs<TPDFArray>("Annots");
  // A page may have no Annots array yet. One is made and looked up again to get a pointer into the
  // dictionary that now owns it.
  if (!annots) {
    page->Dict()->Set("Annots", std::make_unique<TPDFArray>());
    annots = page->Dict()->LookupAs<TPDFArray>("Annots");
  }
  annots->AddRef(field);
  d->SetRef("P", page);
  // The page is marked changed because its Annots array now holds the field.
  pdf.MarkChanged(page);
  // The caller's Fields array also lists the field, so it becomes both a form field and a page
  // widget.
  fields.AddRef(field);
  return field;
}

// The prepared field of that name, its appearance stream.
TPDFIndirect* Field(TPDFFile& f, const char* name) {
  // Matches on the T string and returns null when no field has that name.
  auto* fields = Named(f, "AcroForm")->Dict()->LookupAs<TPDFArray>("Fields");
  for (size_t i = 0; i < fields->Count(); ++i) {
    TPDFIndirect* field = f.Resolve(*fields->At(i)->As<engine::TPDFRef>());
    if (field->Dict()->GetString("T") == name) return field;
  }
  return nullptr;
}
TPDFIndirect* Appearance(TPDFFile& f, TPDFIndirect* field) {
  return f.Resolve(
      *field->Dict()->LookupAs<TPDFDictionary>("AP")->Find("N")->As<engine::TPDFRef>());
}
// Signs the prepared field: its value, and its appearance rewritten where it is.
void SignPrepared(TPDFFile& f, TPDFIndirect* field) {
  // A new value dictionary of type Sig; setting V on the field is what makes it signed.
  TPDFIndirect* value = f.NewDictionary();
  value->Dict()->SetName("Type", "Sig");
  field->Dict()->SetRef("V", value);
  f.MarkChanged(field);
  TPDFIndirect* ap = Appearance(f, field);
  // Rewrites the existing appearance object instead of making a new one. The policy has to judge
  // this by what else refers to the object.
  StreamOf(ap)->SetData("q 0 0 1 rg 0 0 100 50 re f Q");
  f.MarkChanged(ap);
}

class SecondUpdate : public ::testing::Test {
 protected:
  // The document before the first signature: XMP metadata, a form with fonts in its default
  // resources, and two prepared signature fields, the second one's appearance also named by
  // the catalog; a font of the form likewise.
  void SetUp() override {
    pdf = dir.File("doc.pdf");
    CopySample(pdf);
    Update(pdf, [&](TPDFFile& f) {
      TPDFDictionary* catalog = Catalog(f)->Dict();
      catalog->SetRef("Metadata",
                      NewStream(f, Xmp("2024-05-06"), {{"Type", "Metadata"}, {"Subtype", "XML"}}));
      TPDFIndirect* form = f.NewDictionary();
      auto fields = std::make_unique<TPDFArray>();
      // A plain appearance for the field named Prepared, with no other user.
      TPDFIndirect* plain = NewStream(f, "% empty", {{"Type", "XObject"}, {"Subtype", "Form"}});
      TPDFIndirect* shared = NewStream(f, "% shared", {{"Type", "XObject"}, {"Subtype", "Form"}});
      PreparedField(f, "Prepared", plain, *fields);
      PreparedField(f, "Shared", shared, *fields);
      // The catalog refers to the Shared appearance under a key of its own, so rewriting it
      // changes something besides the field.
      catalog->SetRef("FooBar", shared);
      form->Dict()->Set("Fields", std::move(fields));
      TPDFIndirect* fonts = f.NewDictionary();
      for (const char* name : {"Helv", "Also"}) {
        TPDFIndirect* font = f.NewDictionary();
        font->Dict()->SetName("Type", "Font");
        font->Dict()->SetName("Subtype", "Type1");
        font->Dict()->SetName("BaseFont", "Helvetica");
        fonts->Dict()->SetRef(name, font);
        // Also is reachable from the catalog as well as from the form's fonts, so it is a font
        // used outside the form.
        if (std::string(name) == "Also") catalog->SetRef("FooFont", font);
      }
      auto dr = std::make_unique<TPDFDictionary>();
      dr->SetRef("Font", fonts);
      form->Dict()->Set("DR", std::move(dr));
      catalog->SetRef("AcroForm", form);
      f.MarkChanged(Catalog(f));
    });
    // The first signature covers everything up to here. signedEnd records where that revision
    // ends, for later comparisons.
    SignPdf(pdf);
    signedEnd = int64_t(std::filesystem::file_size(pdf));
  }

  engine::DifferenceReport Compare() {
    auto file = platform::File::Open(pdf, platform::OpenMode::ReadOnly);
    TPDFFile now;
    now.Open(file);
    // Judges every change made after the revision that ends at signedEnd.
    return engine::CompareWithRevision(now, signedEnd);
  }

  TempDir dir;
  std::string pdf;
  int64_t signedEnd = 0;
};

// One later update: a name for the test suffix, the change to apply, and the level the report must
// reach.
struct Later {
  const char* name;
  std::function<void(TPDFFile&)> change;
  ModificationLevel level;
};

class LaterUpdate : public SecondUpdate, public ::testing::WithParamInterface<Later> {};

const Later kLater[] = {
    {"FontAddedAndMetadataRewritten",
     [](TPDFFile& f) {
       // Adds Cour to the form's default fonts and rewrites the existing XMP with a later date.
       // Both are things a signing tool writes.
       TPDFIndirect* fonts = f.Resolve(*Named(f, "AcroForm")
                                            ->Dict()
                                            ->LookupAs<TPDFDictionary>("DR")
                                            ->Find("Font")
                                            ->As<engine::TPDFRef>());
       TPDFIndirect* font = f.NewDictionary();
       font->Dict()->SetName("Type", "Font");
       font->Dict()->SetName("BaseFont", "Courier");
       fonts->Dict()->SetRef("Cour", font);
       f.MarkChanged(fonts);
       TPDFIndirect* metadata = Named(f, "Metadata");
       StreamOf(metadata)->SetData(Xmp("2025-01-02"));
       f.MarkChanged(metadata);
     },
     ModificationLevel::SignaturesAndSeals},
    {"NewMetadataStream",
     [](TPDFFile& f) {
       // A new, well-formed XMP stream replaces the reference in the catalog.
       Catalog(f)->Dict()->SetRef(
           "Metadata", NewStream(f, Xmp("2025-01-02"), {{"Type", "Metadata"}, {"Subtype", "XML"}}));
       f.MarkChanged(Catalog(f));
     },
     ModificationLevel::SignaturesAndSeals},
    {"PreparedFieldSignedInPlace", [](TPDFFile& f) { SignPrepared(f, Field(f, "Prepared")); },
     ModificationLevel::SignaturesAndSeals},
    {"BogusMetadataStream",
     [](TPDFFile& f) {
       // Typed as XML metadata, but its data is not XMP.
       Catalog(f)->Dict()->SetRef(
           "Metadata",
           NewStream(f, "This is bogus data, yay!", {{"Type", "Metadata"}, {"Subtype", "XML"}}));
       f.MarkChanged(Catalog(f));
     },
     ModificationLevel::Other},
    {"MetadataRewrittenAsBogus",
     [](TPDFFile& f) {
       TPDFIndirect* metadata = Named(f, "Metadata");
       // Unbalanced markup turns the existing metadata stream into bogus data.
       StreamOf(metadata)->SetData("<x:xmpmeta><unclosed></x:xmpmeta>");
       f.MarkChanged(metadata);
     },
     ModificationLevel::Other},
    {"MetadataNull",
     [](TPDFFile& f) {
       // A direct null in place of the metadata reference.
       Catalog(f)->Dict()->Set("Metadata", std::make_unique<engine::TPDFNull>());
       f.MarkChanged(Catalog(f));
     },
     ModificationLevel::Other},
    {"MetadataIndirectNull",
     [](TPDFFile& f) {
       // An indirect object that holds null is judged like the direct null above.
       Catalog(f)->Dict()->SetRef("Metadata", f.NewIndirect(std::make_unique<engine::TPDFNull>()));
       f.MarkChanged(Catalog(f));
     },
     ModificationLevel::Other},
    {"AppearanceUsedElsewhereRewritten", [](TPDFFile& f) { SignPrepared(f, Field(f, "Shared")); },
     ModificationLevel::Other},
    {"FontUsedElsewhereRewritten",
     [](TPDFFile& f) {
       // FooFont resolves to the Also font, which the form's fonts also list. Changing its
       // BaseFont alters a font that is used elsewhere.
       TPDFIndirect* font = Named(f, "FooFont");
       font->Dict()->SetName("BaseFont", "Courier");
       f.MarkChanged(font);
     },
     ModificationLevel::Other},
};

TEST_P(LaterUpdate, IsJudgedByWhatTheObjectsWereFor) {
  Update(pdf, GetParam().change);
  const engine::DifferenceReport report = Compare();
  std::string changes;
  // Lists every change with its level, so a failure shows which object raised the result.
  for (const auto& c : report.changes)
    changes += c.role + " " + c.detail + " [" + engine::ModificationLevelName(c.level) + "]\n";
  EXPECT_EQ(report.level, GetParam().level) << changes;
}

INSTANTIATE_TEST_SUITE_P(Policy, LaterUpdate, ::testing::ValuesIn(kLater),
                         [](const auto& info) { return std::string(info.param.name); });

// A second signer's whole update (its field, a font, metadata) and a third signer who signs the
// prepared field: all the first signature sees is the signatures level; an appearance already
// signed may not
// be redrawn.
TEST_F(SecondUpdate, SignersAfterTheFirstStayAtTheSignaturesLevel) {
  // kLater[0] is the font-and-metadata update.
  Update(pdf, kLater[0].change);
  SignOptions second;
  // Signer 1 makes a second signature. The next step signs the prepared field through
  // SignPrepared, not through SignPdf.
  second.signer = 1;
  SignPdf(pdf, second);
  Update(pdf, [](TPDFFile& f) { SignPrepared(f, Field(f, "Prepared")); });
  {
    auto file = platform::File::Open(pdf, platform::OpenMode::ReadOnly);
    engine::TElPDFDocument doc;
    doc.Open(file, engine::OpenMode::Full);
    const std::vector<engine::SignatureVerdict> v = engine::VerifySignatures(doc);
    // Two verdicts, one for each SignPdf call.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0].valid);
    // The first signature sees all three later updates, and the level must still be no worse than
    // signatures.
    EXPECT_EQ(v[0].modifications.level, ModificationLevel::SignaturesAndSeals);
  }
  // The prepared field is signed now: redrawing its appearance again is not signing it.
  const int64_t preparedSigned = int64_t(std::filesystem::file_size(pdf));
  Update(pdf, [](TPDFFile& f) {
    TPDFIndirect* ap = Appearance(f, Field(f, "Prepared"));
    StreamOf(ap)->SetData("q 1 0 0 rg 0 0 100 50 re f Q");
    f.MarkChanged(ap);
  });
  // Compare measures from signedEnd, so moving it makes the next report cover only the redraw.
  signedEnd = preparedSigned;
  EXPECT_EQ(Compare().level, ModificationLevel::Other);
}

}  // namespace
}  // namespace seal::test
