// CoPDF's behaviour beyond single answers: page files, the seal page lock, the reply to the
// reader's form, objects sharing the workbench, error information and the event point.
#include <gtest/gtest.h>
#include <olectl.h>

#include <set>
#include <thread>

#include "copdf_fixture.h"

namespace seal::test {
namespace {

// Takes ownership of the BSTR, so it is freed on return after its text has been converted.
std::string Text(BSTR value) {
  win::UniqueBstr owner(value);
  return win::FromBstr(value);
}

class CoPDFBehaviour : public ::testing::Test {
 protected:
  // A finish without a prepared seal, or a preparation without a key, says so in a window.
  DialogCloser m_closer;
  // Members are built in declaration order, so the apartment exists before CreateCoPDF. The object
  // is then released before the apartment ends, since members are destroyed in reverse order.
  win::ComApartment m_apartment;
  win::ComPtr<ICoPDF> m_copdf = CreateCoPDF();

  // Loads the document, frees the returned text, and returns the page file name the object gives
  // for page.
  std::string LoadAndName(const wchar_t* document, LONG page) {
    BSTR loaded = nullptr;
    win::UniqueBstr file(SysAllocString(document));
    EXPECT_EQ(m_copdf->LoadPDF(file.Get(), &loaded), S_OK);
    SysFreeString(loaded);
    BSTR name = nullptr;
    EXPECT_EQ(m_copdf->GetPageFileName(page, &name), S_OK);
    return Text(name);
  }
  std::string PagePath() {
    BSTR path = nullptr;
    EXPECT_EQ(m_copdf->get_PagePath(&path), S_OK);
    return Text(path);
  }
  // Calls any LONG getter through a member pointer. -12345 is left in the result if the getter
  // does not write it.
  LONG Get(HRESULT (STDMETHODCALLTYPE ICoPDF::*member)(LONG*)) {
    LONG value = -12345;
    EXPECT_EQ((m_copdf.Get()->*member)(&value), S_OK);
    return value;
  }
};

TEST_F(CoPDFBehaviour, PageFileNamesFollowTheStemOfEachLoad) {
  const std::string folder = PagePath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  const std::string first = LoadAndName(L"C:\\a.pdf", 3);
  EXPECT_EQ(Get(&ICoPDF::get_ErrorStatic), 0);
  // Page folder, ten different letters or digits, "-3.vqt.bmp".
  ASSERT_EQ(first.size(), folder.size() + 10 + 10);
  EXPECT_EQ(first.substr(0, folder.size()), folder);
  const std::string stem = first.substr(folder.size(), 10);
  // A set of 10 characters from a 10-character stem means no character repeats.
  EXPECT_EQ(std::set<char>(stem.begin(), stem.end()).size(), 10u);
  for (char c : stem) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << stem;
  EXPECT_EQ(first.substr(folder.size() + 10), "-3.vqt.bmp");
  // The page folder is made by the first load.
  EXPECT_NE(GetFileAttributesW(win::Wide(folder).c_str()), INVALID_FILE_ATTRIBUTES);

  const std::string second = LoadAndName(L"C:\\b.pdf", 3);
  EXPECT_EQ(second.size(), first.size());
  // Each load gets a new stem, even for the same file.
  EXPECT_NE(second.substr(folder.size(), 10), stem);
  // The page number sets the suffix: page 12 gives "-12.vqt.bmp".
  EXPECT_EQ(LoadAndName(L"C:\\b.pdf", 12).substr(folder.size() + 10), "-12.vqt.bmp");
}

TEST_F(CoPDFBehaviour, LoadOfAMissingFileSucceeds) {
  // Loading a path that does not exist still succeeds and leaves the error status at 0.
  LoadAndName(L"C:\\no such folder\\missing.pdf", 1);
  EXPECT_EQ(Get(&ICoPDF::get_ErrorStatic), 0);
}

TEST_F(CoPDFBehaviour, SealPageLockedAtMinusTwoIgnoresPutsAndFinishSign) {
  ASSERT_EQ(m_copdf->put_SealPageNo(4), S_OK);
  EXPECT_EQ(Get(&ICoPDF::get_SealPageNo), 4);
  // Once the page is set to -2, later puts and FinishSign leave it at -2.
  ASSERT_EQ(m_copdf->put_SealPageNo(-2), S_OK);
  ASSERT_EQ(m_copdf->put_SealPageNo(7), S_OK);
  EXPECT_EQ(Get(&ICoPDF::get_SealPageNo), -2);
  ASSERT_EQ(m_copdf->FinishSign(11, 22, 33, 44, 9, 0), S_OK);
  EXPECT_EQ(Get(&ICoPDF::get_SealPageNo), -2);
  // The position still follows FinishSign.
  EXPECT_EQ(Get(&ICoPDF::get_SealX), 11);
  EXPECT_EQ(Get(&ICoPDF::get_SealY), 22);
}

TEST_F(CoPDFBehaviour, BeforeShowIgnoresThePageNumber) {
  for (LONG signType : {1, 2, 4}) {
    LONG first = 0, second = 0;
    // Page 1 and page 250 give the same answer for each sign type.
    ASSERT_EQ(m_copdf->BeforeShow(signType, 1, 0, &first), S_OK);
    ASSERT_EQ(m_copdf->BeforeShow(signType, 250, 0, &second), S_OK);
    EXPECT_EQ(first, second) << signType;
  }
}

// The reader's active form: records the WM_COPYDATA texts it receives.
class ReplyWindow {
 public:
  ReplyWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CoPDFTestForm";
    // A second registration of the same class fails, and the result is ignored. The window is
    // still created from the class already registered.
    RegisterClassExW(&windowClass);
    m_window.Reset(CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                   nullptr, nullptr, windowClass.hInstance, nullptr));
    // The object pointer is stored in GWLP_USERDATA for Procedure to find. Messages that arrive
    // before it is set see null and go to DefWindowProcW.
    SetWindowLongPtrW(m_window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // Handed out as LONG because the CoPDF handle properties take LONG.
  LONG Handle() const { return HandleToLong(m_window.Get()); }
  std::vector<std::string> Replies;
  std::vector<WPARAM> Senders;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ReplyWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      EXPECT_EQ(data->dwData, 0u);
      const char* text = static_cast<const char*>(data->lpData);
      // The reply must be NUL-terminated text, and cbData must count that NUL.
      EXPECT_EQ(data->cbData, strlen(text) + 1);
      self->Replies.emplace_back(text);
      self->Senders.push_back(wParam);
      // TRUE tells the sender that the WM_COPYDATA was handled.
      return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  win::UniqueWindow m_window;
};

TEST_F(CoPDFBehaviour, ActiveFormGetsOneReplyWithTheWorkbenchWindow) {
  ReplyWindow form;
  ASSERT_EQ(m_copdf->put_ActiveFormHandle(form.Handle()), S_OK);
  // Setting the form handle sent the reply during put_ActiveFormHandle itself, before this getter
  // ran.
  const LONG workbench = Get(&ICoPDF::get_SignWinHandle);
  EXPECT_TRUE(IsWindow(static_cast<HWND>(LongToHandle(workbench))));
  ASSERT_EQ(form.Replies.size(), 1u);
  EXPECT_EQ(form.Replies[0], "<r id=\"1\"><m>" + std::to_string(workbench) + "</m></r>");
  // The reply's wParam, the sender window, is 0.
  EXPECT_EQ(form.Senders[0], 0u);
  EXPECT_EQ(Get(&ICoPDF::get_ActiveFormHandle), form.Handle());
  VARIANT_BOOL active = VARIANT_FALSE;
  ASSERT_EQ(m_copdf->get_IsActiveCall(&active), S_OK);
  EXPECT_EQ(active, VARIANT_TRUE);
}

TEST_F(CoPDFBehaviour, ObjectsOfOneProcessShareTheWorkbench) {
  win::ComPtr<ICoPDF> second = CreateCoPDF();
  ASSERT_EQ(second->put_AppHandle(0x4321), S_OK);
  EXPECT_EQ(Get(&ICoPDF::get_AppHandle), 0x4321);
  LONG window = 0;
  ASSERT_EQ(second->get_SignWinHandle(&window), S_OK);
  EXPECT_EQ(window, Get(&ICoPDF::get_SignWinHandle));

  // The workbench lives until the last object goes; then the DLL may be unloaded.
  HMODULE dll = GetModuleHandleW(L"PdfSealExt.dll");
  ASSERT_NE(dll, nullptr);
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  m_copdf.Reset();
  EXPECT_EQ(second->get_SignWinHandle(&window), S_OK);
  EXPECT_TRUE(IsWindow(static_cast<HWND>(LongToHandle(window))));
  // While the second object lives, the workbench window stays and the DLL reports S_FALSE.
  // Releasing the last object destroys the window, and the DLL then reports S_OK.
  EXPECT_EQ(canUnload(), S_FALSE);
  second.Reset();
  EXPECT_FALSE(IsWindow(static_cast<HWND>(LongToHandle(window))));
  EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(CoPDFBehaviour, AnotherThreadCannotTakeTheWorkbench) {
  HRESULT created = S_OK;
  std::string message;
  std::thread other([&] {
    win::ComApartment apartment;
    CLSID clsid{};
    // The fixture's object already made the workbench on the test thread. A creation from another
    // thread must fail and set error information.
    CLSIDFromProgID(L"PdfSealExt.CoPDF", &clsid);
    win::ComPtr<ICoPDF> copdf;
    created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICoPDF,
                               reinterpret_cast<void**>(copdf.GetAddressOf()));
    message = ErrorInfoText();
  });
  other.join();
  EXPECT_EQ(created, RPC_E_WRONG_THREAD);
  EXPECT_EQ(message, "The workbench belongs to another thread of this process");
}

TEST_F(CoPDFBehaviour, FailuresCarryErrorInformation) {
  win::ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(m_copdf.As(&support), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICoPDF), S_OK);
  // Clears any earlier error object, so the text read next comes from this failing call.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(m_copdf->get_AppHandle(nullptr), E_POINTER);
  EXPECT_EQ(ErrorInfoText(), "Invalid pointer");
}

TEST(CoPDFClass, FactoryMakesOnlyCoPDFWithoutAggregation) {
  win::ComApartment apartment;
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"PdfSealExt.CoPDF", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_CoPDF);
  win::ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.GetAddressOf())),
            S_OK);
  win::ComPtr<IUnknown> object;
  // The factory itself is passed as the outer object, which asks for aggregation and must be
  // refused.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.Get()), IID_IUnknown,
                                    reinterpret_cast<void**>(object.GetAddressOf())),
            CLASS_E_NOAGGREGATION);
  // The created object does not offer IClassFactory.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory,
                                    reinterpret_cast<void**>(object.GetAddressOf())),
            E_NOINTERFACE);
}

// An event sink that counts its references, so that holding and releasing it shows.
class Sink : public IDispatch {
 public:
  // Starts at 1 for the stack owner. Release never deletes, so a count back at 1 means every
  // reference taken was returned.
  LONG References = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_ICoPDFEvents) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++References; }
  ULONG STDMETHODCALLTYPE Release() override { return --References; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ADD_FAILURE() << "CoPDF fires no events";
    return S_OK;
  }
};

TEST_F(CoPDFBehaviour, EventPointHoldsOneSinkAndReleasesIt) {
  win::ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(m_copdf.As(&container), S_OK);
  win::ComPtr<IConnectionPoint> point;
  // Only the events interface has a connection point, so asking for IID_IDispatch fails.
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(DIID_ICoPDFEvents, &point), S_OK);

  win::ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  // Asking for two points gets one and S_FALSE, so exactly one connection point is listed.
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  IID iid{};
  EXPECT_EQ(listed[0]->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID_ICoPDFEvents);
  // Next handed out a reference, which is returned here.
  listed[0]->Release();

  Sink sink, another;
  DWORD cookie = 0, refused = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_GT(sink.References, 1);
  // The point holds one sink at a time, so a second Advise is refused without keeping any
  // reference.
  EXPECT_EQ(point->Advise(&another, &refused), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(another.References, 1);
  // A cookie never handed out is refused.
  EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.References, 1);

  // A sink still connected is released with the object.
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  point.Reset();
  points.Reset();
  container.Reset();
  m_copdf.Reset();
  // Releasing the object also released the sink that was still connected.
  EXPECT_EQ(sink.References, 1);
}

}  // namespace
}  // namespace seal::test
