// Every member of ICoPDF, from one table in interface order: the type library describes each
// row (name, DISPID, kind, vtable slot); the vtable slot answers as the row says; Invoke by
// DISPID gives the same answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "copdf_fixture.h"

namespace seal::test {
namespace {

// This order is used as an index into the invoke kinds in the type library test, so it must stay
// get, put, method.
enum TKind { kGet, kPut, kMethod };

// One argument of a row: number holds an I4 value or a VARIANT_BOOL, and text is read only when
// type is VT_BSTR.
struct TArg {
  VARTYPE type;
  LONG number = 0;
  const wchar_t* text = nullptr;
};
TArg I4(LONG n) { return {VT_I4, n}; }
TArg Bool(bool b) { return {VT_BOOL, b ? VARIANT_TRUE : VARIANT_FALSE}; }
TArg Text(const wchar_t* s) { return {VT_BSTR, 0, s}; }

// What the member's result slot holds after the call.
struct TExpect {
  // kNothing checks only that the call succeeded; kValue compares the type and the value;
  // kUnwritten requires the result slot to still hold its sentinel; kAnyValue requires a written
  // result of the row's type.
  enum { kNothing, kValue, kUnwritten, kAnyValue } what;
  LONG number = 0;
  const wchar_t* text = nullptr;
};
const TExpect kNone{TExpect::kNothing};
const TExpect kUnwritten{TExpect::kUnwritten};
const TExpect kAny{TExpect::kAnyValue};
TExpect Is(LONG n) { return {TExpect::kValue, n}; }
TExpect IsTrue() { return {TExpect::kValue, VARIANT_TRUE}; }
TExpect IsFalse() { return {TExpect::kValue, VARIANT_FALSE}; }
TExpect IsText(const wchar_t* s) { return {TExpect::kValue, 0, s}; }

struct TRow {
  int index;  // 1-based position after the seven IUnknown/IDispatch slots
  DISPID id;
  TKind kind;
  const wchar_t* name;
  std::vector<TArg> args;
  VARTYPE result;  // VT_EMPTY: no result argument
  TExpect expect;
};

constexpr LONG kApp = 0x1234;
const wchar_t kDocument[] = L"C:\\my docs\\contract 1.pdf";

// Every put and method runs twice, so the gets see the state the table itself sets. FinishSign
// repeats the seal position that SealX, SealY and SealPageNo put.
const std::vector<TRow> kRows = {
    {1, 0xCA, kGet, L"AppHandle", {}, VT_I4, Is(kApp)},
    {2, 0xCA, kPut, L"AppHandle", {I4(kApp)}, VT_EMPTY, kNone},
    {3, 0xCB, kGet, L"PagePath", {}, VT_BSTR, kAny},
    {4, 0xCD, kMethod, L"LoadPDF", {Text(kDocument)}, VT_BSTR, IsText(kDocument)},
    {5, 0xCF, kMethod, L"GetPageFileName", {I4(3)}, VT_BSTR, kAny},
    {6, 0xD3, kGet, L"ErrorStatic", {}, VT_I4, Is(0)},
    {7, 0xD4, kMethod, L"Close", {}, VT_EMPTY, kNone},
    {8, 0xD5, kGet, L"CacheFile", {}, VT_BSTR, IsText(kDocument)},
    {9, 0xD6, kMethod, L"ShowSealList", {I4(0)}, VT_EMPTY, kNone},
    {10, 0xD7, kGet, L"SourceFile", {}, VT_BSTR, IsText(kDocument)},
    {11, 0xD8, kMethod, L"IsPrinter", {Text(L"Any Printer")}, VT_BOOL, IsTrue()},
    {12, 0xD9, kMethod, L"PrintCompetenceSet", {}, VT_EMPTY, kNone},
    {13, 0xDA, kMethod, L"CheckPrint", {}, VT_I4, Is(3)},
    {14, 0xDB, kGet, L"AllowPrintNumber", {}, VT_I4, Is(0)},
    {15, 0xDC, kMethod, L"SaveAs", {Text(L"C:\\copy.pdf")}, VT_EMPTY, kNone},
    {16, 0xDD, kMethod, L"IsIncludeSeal", {}, VT_BOOL, IsFalse()},
    {17, 0xDE, kGet, L"ActiveFormHandle", {}, VT_I4, Is(0)},
    {18, 0xDE, kPut, L"ActiveFormHandle", {I4(0)}, VT_EMPTY, kNone},
    {19, 0xDF, kGet, L"TempVariable", {}, VT_BSTR, IsText(L"temp value")},
    {20, 0xDF, kPut, L"TempVariable", {Text(L"temp value")}, VT_EMPTY, kNone},
    {21, 0xE0, kMethod, L"PrintDone", {I4(5)}, VT_BOOL, IsTrue()},
    {22, 0xE2, kGet, L"IsActiveCall", {}, VT_BOOL, IsFalse()},
    {23, 0xE1, kGet, L"WaitPrintFile", {}, VT_BSTR, IsText(L"")},
    {24, 0xE3, kGet, L"ReadOnly", {}, VT_BOOL, IsFalse()},
    {25, 0xE4, kMethod, L"AddWatermark", {}, VT_EMPTY, kNone},
    {26, 0xF0, kMethod, L"UserLogin", {}, VT_I4, Is(0)},
    {27, 0xF1, kMethod, L"BeforeShow", {I4(1), I4(3), I4(0)}, VT_I4, Is(-1)},
    {28, 0xF2, kGet, L"MultPageSealBtnVisible", {}, VT_BOOL, IsFalse()},
    {29, 0xF3, kGet, L"WaterBtnVisible", {}, VT_BOOL, IsFalse()},
    {30, 0xF4, kGet, L"PostilBtnVisible", {}, VT_BOOL, IsFalse()},
    {31, 0xF5, kGet, L"SoftOrg", {}, VT_I4, Is(0)},
    {32, 0xF6, kGet, L"UnitSealBtnVisible", {}, VT_BOOL, IsFalse()},
    {33, 0xF7, kGet, L"PrivateSignBtnVisible", {}, VT_BOOL, IsFalse()},
    {34, 0xF8, kGet, L"SignWinHandle", {}, VT_I4, kAny},
    {35, 0xF9, kGet, L"OpenBtnVisible", {}, VT_BOOL, IsTrue()},
    {36, 0xFA, kGet, L"PrintBtnVisible", {}, VT_BOOL, IsTrue()},
    {37, 0xFD, kGet, L"CurrentPage", {}, VT_I4, kUnwritten},
    {38, 0xFD, kPut, L"CurrentPage", {I4(4)}, VT_EMPTY, kNone},
    {39, 0xFE, kGet, L"SealImage", {}, VT_BSTR, kAny},
    {40,
     0xFF,
     kMethod,
     L"FinishSign",
     {I4(30), I4(40), I4(50), I4(60), I4(5), I4(0)},
     VT_EMPTY,
     kNone},
    {41, 0x100, kGet, L"AnnotImage", {}, VT_BSTR, kAny},
    {42, 0x101, kGet, L"SealImageDpiX", {}, VT_I4, Is(0)},
    {43, 0x102, kGet, L"SealImageDpiY", {}, VT_I4, Is(0)},
    {44,
     0xE5,
     kMethod,
     L"VerifySignature",
     {I4(0), Text(L"Sig1"), Bool(false)},
     VT_BOOL,
     IsFalse()},
    {45, 0xE7, kMethod, L"DeleteSign", {I4(0), Text(L"Sig1")}, VT_I4, kUnwritten},
    {46, 0xE8, kGet, L"SealListBtnVisible", {}, VT_BOOL, IsTrue()},
    {47, 0xE9, kGet, L"MuchPageSignBtnVisible", {}, VT_BOOL, IsFalse()},
    {48, 0xEA, kGet, L"ShowToBoard", {}, VT_BOOL, IsTrue()},
    {49, 0xEB, kMethod, L"CancelSign", {}, VT_EMPTY, kNone},
    {50, 0xED, kGet, L"SignToobar", {}, VT_BOOL, IsFalse()},
    {51, 0xEE, kGet, L"PrintSetBtnVisible", {}, VT_BOOL, IsFalse()},
    {52, 0xEF, kMethod, L"EndCapture", {I4(0)}, VT_EMPTY, kNone},
    {53, 0x103, kGet, L"PageRange", {}, VT_BSTR, IsText(L"")},
    {54, 0x104, kGet, L"Copies", {}, VT_I4, Is(1)},
    {55, 0x105, kPut, L"LangIndex", {I4(2)}, VT_EMPTY, kNone},
    {56, 0x106, kGet, L"HandSignBtnVisible", {}, VT_BOOL, IsFalse()},
    {57, 0xC9, kGet, L"SealX", {}, VT_I4, Is(30)},
    {58, 0xC9, kPut, L"SealX", {I4(30)}, VT_EMPTY, kNone},
    {59, 0xCC, kGet, L"SealY", {}, VT_I4, Is(40)},
    {60, 0xCC, kPut, L"SealY", {I4(40)}, VT_EMPTY, kNone},
    {61, 0xCE, kGet, L"SealPageNo", {}, VT_I4, Is(5)},
    {62, 0xCE, kPut, L"SealPageNo", {I4(5)}, VT_EMPTY, kNone},
    {63, 0xD0, kPut, L"PageCount", {I4(7)}, VT_EMPTY, kNone},
    {64, 0xD1, kGet, L"SigndataFile", {}, VT_BSTR, IsText(L"")},
    {65, 0xE6, kPut, L"PageRotate", {I4(90)}, VT_EMPTY, kNone},
    {66, 0xEC, kGet, L"SignSetBtnVisible", {}, VT_BOOL, IsFalse()},
    {67, 0xFB, kGet, L"SoftVer", {}, VT_BSTR, IsText(L"DeskView V3.05")},
    {68, 0xFC, kGet, L"BarCodeBtnVisible", {}, VT_BOOL, IsFalse()},
    {69, 0xD2, kGet, L"SourceFileName", {}, VT_BSTR, IsText(L"source.pdf")},
    {70, 0xD2, kPut, L"SourceFileName", {Text(L"source.pdf")}, VT_EMPTY, kNone},
    {71, 0x107, kGet, L"IsModify", {}, VT_BOOL, IsFalse()},
    {72, 0x107, kPut, L"IsModify", {Bool(true)}, VT_EMPTY, kNone},
    {73, 0x108, kGet, L"SaveBtnVisible", {}, VT_BOOL, kUnwritten},
    {74, 0x108, kPut, L"SaveBtnVisible", {Bool(true)}, VT_EMPTY, kNone},
};

// Every result slot starts out holding this value, so a member that writes nothing leaves it in
// place; a member that happens to return exactly this number would also read as unwritten.
constexpr LONG kSentinel = 0x5EED;

// The arguments as VARIANTs, in the member's order; the caller clears them.
std::vector<VARIANT> Arguments(const TRow& row) {
  // Each VARIANT is initialised and then tagged with the argument's type, so Clear can free the
  // strings allocated below.
  std::vector<VARIANT> args(row.args.size());
  for (size_t i = 0; i < row.args.size(); ++i) {
    VariantInit(&args[i]);
    V_VT(&args[i]) = row.args[i].type;
    if (row.args[i].type == VT_BSTR)
      V_BSTR(&args[i]) = SysAllocString(row.args[i].text);
    else if (row.args[i].type == VT_BOOL)
      V_BOOL(&args[i]) = VARIANT_BOOL(row.args[i].number);
    else
      V_I4(&args[i]) = row.args[i].number;
  }
  return args;
}

void Clear(std::vector<VARIANT>& args) {
  for (VARIANT& arg : args) VariantClear(&arg);
}

// The result slot a caller passes, filled with a sentinel so an unwritten result shows.
struct TSlot {
  // Each field starts at the sentinel, and the flag gets the sentinel cast to VARIANT_BOOL. For
  // text a null pointer counts as unwritten, and the destructor frees whatever string the member
  // wrote.
  LONG number = kSentinel;
  VARIANT_BOOL flag = VARIANT_BOOL(kSentinel);
  BSTR text = nullptr;
  ~TSlot() { SysFreeString(text); }
};

void ExpectResult(const TRow& row, HRESULT hr, VARTYPE type, LONG number, BSTR text, bool written) {
  // A failed HRESULT stops the check before any result is looked at.
  ASSERT_EQ(hr, S_OK);
  switch (row.expect.what) {
    case TExpect::kNothing:
      break;
    case TExpect::kUnwritten:
      EXPECT_FALSE(written);
      break;
    case TExpect::kAnyValue:
      EXPECT_TRUE(written);
      EXPECT_EQ(type, row.result);
      break;
    case TExpect::kValue:
      EXPECT_EQ(type, row.result);
      // Strings are compared using SysStringLen, and a null BSTR compares as empty, so a member
      // that returns null passes an expected empty string.
      if (row.result == VT_BSTR)
        EXPECT_EQ(std::wstring(text ? text : L"", SysStringLen(text)), row.expect.text);
      else
        EXPECT_EQ(number, row.expect.number);
      break;
  }
}

// Calls the row's vtable slot directly, with the row's arguments.
void CallSlot(ICoPDF* copdf, const TRow& row, bool check) {
  std::vector<VARIANT> args = Arguments(row);
  TSlot slot;
  VARIANT out;
  VariantInit(&out);
  if (row.result != VT_EMPTY) {
    // The result goes in as a VT_BYREF pointer into the slot, so DispCallFunc passes a raw pointer
    // as the last parameter, the way a retval parameter is passed.
    V_VT(&out) = VT_BYREF | row.result;
    V_BYREF(&out) = row.result == VT_I4     ? static_cast<void*>(&slot.number)
                    : row.result == VT_BOOL ? static_cast<void*>(&slot.flag)
                                            : static_cast<void*>(&slot.text);
    args.push_back(out);
  }
  std::vector<VARTYPE> types;
  std::vector<VARIANTARG*> pointers;
  for (VARIANT& arg : args) {
    types.push_back(V_VT(&arg));
    pointers.push_back(&arg);
  }
  VARIANT returned;
  VariantInit(&returned);
  // The seven IUnknown and IDispatch methods come first: row 1 uses vtable slot 7, at byte offset
  // 28 with 4-byte pointers or 56 with 8-byte ones. The return type VT_ERROR puts the HRESULT into
  // V_ERROR.
  ASSERT_EQ(DispCallFunc(copdf, (7 + row.index - 1) * sizeof(void*), CC_STDCALL, VT_ERROR,
                         UINT(args.size()), types.data(), pointers.data(), &returned),
            S_OK);
  // The by-reference result is removed before Clear, because it points into the slot, and the
  // slot's string is freed by TSlot itself.
  if (row.result != VT_EMPTY) args.pop_back();
  Clear(args);
  // With check false the call only sets state; SetTableState uses it this way.
  if (!check) return;
  const bool written = row.result == VT_I4     ? slot.number != kSentinel
                       : row.result == VT_BOOL ? slot.flag != VARIANT_BOOL(kSentinel)
                                               : slot.text != nullptr;
  // A BOOL is widened to LONG so it compares with the VARIANT_TRUE or VARIANT_FALSE stored in
  // expect.number.
  const LONG number = row.result == VT_BOOL ? slot.flag : slot.number;
  ExpectResult(row, V_ERROR(&returned), row.result, number, slot.text, written);
}

// Calls the row by DISPID through IDispatch::Invoke.
void CallInvoke(ICoPDF* copdf, const TRow& row) {
  std::vector<VARIANT> args = Arguments(row);
  // DISPPARAMS lists arguments from last to first, so the arguments are reversed. The copies share
  // their strings with args, so clearing args alone frees each string once.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // A property put must carry its value as the named argument DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
  WORD flags = DISPATCH_METHOD;
  if (row.kind == kGet) flags = DISPATCH_PROPERTYGET;
  if (row.kind == kPut) {
    flags = DISPATCH_PROPERTYPUT;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argError = 0;
  const HRESULT hr =
      copdf->Invoke(row.id, IID_NULL, 0x409, flags, &params, &result, &exception, &argError);
  Clear(args);
  // Through Invoke the type library hands back whatever its own result slot held, so an
  // unwritten result is only a success there.
  if (row.expect.what != TExpect::kUnwritten) {
    // The value is read as a BOOL or an I4 depending on the type Invoke returned; for strings the
    // BSTR goes separately.
    const LONG number = V_VT(&result) == VT_BOOL ? V_BOOL(&result) : V_I4(&result);
    // A row without a result reports VT_EMPTY whatever Invoke left, so only the HRESULT decides
    // the outcome.
    ExpectResult(row, hr, row.result == VT_EMPTY ? VARTYPE(VT_EMPTY) : V_VT(&result), number,
                 V_VT(&result) == VT_BSTR ? V_BSTR(&result) : nullptr, true);
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  // Frees a string result after ExpectResult has compared it.
  VariantClear(&result);
}

// The table's document does not exist, and members that open it say so in their windows as the
// reader's user would see them. The table asks only what each member answers.
class CoPDFMembers : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the dialog closer is running before the object
  // exists. They are destroyed in reverse, which releases the object before the apartment ends.
  DialogCloser m_closer;
  win::ComApartment m_apartment;
  win::ComPtr<ICoPDF> m_copdf = CreateCoPDF();

  // Runs each put and method once without checking, so the gets that come before their puts in the
  // table, such as AppHandle in row 1, find the values the table sets.
  void SetTableState() {
    for (const TRow& row : kRows)
      if (row.kind != kGet) CallSlot(m_copdf.Get(), row, false);
  }
};

// Reads the interface through its type library and checks that each function description matches
// the row at the same position.
TEST_F(CoPDFMembers, TypeLibraryListsTheRowsInVtableOrder) {
  win::ComPtr<ITypeInfo> info;
  ASSERT_EQ(m_copdf->GetTypeInfo(0, 0x409, &info), S_OK);
  // The dual interface's dispatch description; its vtable half follows with the same rows.
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  const WORD functions = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  HREFTYPE vtableRef = 0;
  win::ComPtr<ITypeInfo> vtable;
  // Index -1 selects the vtable interface behind the dual interface's dispatch description.
  ASSERT_EQ(info->GetRefTypeOfImplType(-1, &vtableRef), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(vtableRef, &vtable), S_OK);
  ASSERT_EQ(vtable->GetTypeAttr(&attributes), S_OK);
  // The vtable half must list exactly the table's rows; the dispatch half must list at least as
  // many.
  EXPECT_EQ(attributes->cFuncs, kRows.size());
  vtable->ReleaseTypeAttr(attributes);
  ASSERT_GE(functions, kRows.size());

  for (size_t i = 0; i < kRows.size(); ++i) {
    const TRow& row = kRows[i];
    SCOPED_TRACE(win::Ansi(row.name));
    FUNCDESC* function = nullptr;
    // Function i is matched with row i, so the table order must equal the interface order.
    ASSERT_EQ(vtable->GetFuncDesc(UINT(i), &function), S_OK);
    EXPECT_EQ(function->memid, row.id);
    // The same offset formula CallSlot uses, so a wrong index in the table fails both here and
    // there.
    EXPECT_EQ(function->oVft, SHORT((7 + row.index - 1) * sizeof(void*)));
    const INVOKEKIND kinds[] = {INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_FUNC};
    EXPECT_EQ(function->invkind, kinds[row.kind]);
    // The count includes the result parameter: FinishSign has 6, and VerifySignature has 3 plus 1,
    // which makes 4.
    EXPECT_EQ(function->cParams, SHORT(row.args.size() + (row.result != VT_EMPTY ? 1 : 0)));
    BSTR name = nullptr;
    UINT names = 0;
    // A get and a put share one memid, so both rows must carry the same name.
    ASSERT_EQ(vtable->GetNames(function->memid, &name, 1, &names), S_OK);
    EXPECT_EQ(win::FromBstr(name), win::Ansi(row.name));
    SysFreeString(name);
    vtable->ReleaseFuncDesc(function);
  }
}

TEST_F(CoPDFMembers, EveryVtableSlotAnswersAsItsRowSays) {
  // The table state must be set first, or gets such as SealX would not see their values.
  SetTableState();
  for (const TRow& row : kRows) {
    SCOPED_TRACE(win::Ansi(row.name));
    CallSlot(m_copdf.Get(), row, true);
  }
}

// Invoke must give the answers the vtable gives, after the same first pass over the puts and
// methods.
TEST_F(CoPDFMembers, InvokeByDispidAnswersAsTheVtable) {
  SetTableState();
  for (const TRow& row : kRows) {
    SCOPED_TRACE(win::Ansi(row.name));
    CallInvoke(m_copdf.Get(), row);
  }
}

// Needs no state: the get and put rows of one property must resolve to the same DISPID.
TEST_F(CoPDFMembers, NamesResolveToTheirDispids) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(win::Ansi(row.name));
    LPOLESTR names[] = {const_cast<LPOLESTR>(row.name)};
    DISPID id = 0;
    ASSERT_EQ(m_copdf->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id), S_OK);
    EXPECT_EQ(id, row.id);
  }
}

}  // namespace
}  // namespace seal::test
