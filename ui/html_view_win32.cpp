// HtmlView and HtmlHost: the web browser control "Shell.Explorer" hosted in a child window over
// a placeholder control, the document streamed into it, and the plain-text fallback.
#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/strutil.h"
#include "platform/win32/system_functions.h"
#include "ui/html_view_win32.h"
#include "ui/dialog_model.h"

const wchar_t ZibHtmlClassName[] = L"ZibHtmlClassName";

namespace {

// The page's ready state is waited for at most this long before the zoom.
constexpr DWORD WAIT_LIMIT_MS = 10000;
// The document of a fresh control is waited for at most this long. A control without its
// page engine never gets one; after the first such wait the control is given up for the
// process (browserGivenUp), so the module waits this long once in all, not once per view.
constexpr DWORD DOCUMENT_WAIT_LIMIT_MS = 2000;
bool browserGivenUp = false;
constexpr LONG OPTICAL_ZOOM_COMMAND = 63;  // OLECMDID_OPTICAL_ZOOM
constexpr LONG ZOOM_PERCENT = 150;

template <typename Interface>
Interface* Ask(IUnknown* object, REFIID iid) {
  void* result = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &result))) return nullptr;
  return static_cast<Interface*>(result);
}

// Handles one pending window message; with none pending, waits a little for one, so that a
// wait of several seconds does not keep the processor busy.
void PumpOneMessage() {
  MSG message;
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  } else {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace

// ---- HtmlHost ----

void HtmlHost::CreateObject(REFCLSID id) {
  void* created = nullptr;
  if (FAILED(os::CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  __uuidof(IUnknown), &created)) ||
      created == nullptr)
    return;
  object = static_cast<IUnknown*>(created);
  if (auto* ole = Ask<IOleObject>(object, __uuidof(IOleObject))) {
    ole->SetClientSite(static_cast<IOleClientSite*>(this));
    ole->Release();
  }
  if (auto* persist = Ask<IPersistStreamInit>(object, __uuidof(IPersistStreamInit))) {
    persist->InitNew();
    persist->Release();
  }
}

void HtmlHost::DoVerb(LONG verb) {
  if (auto* ole = Ask<IOleObject>(object, __uuidof(IOleObject))) {
    ole->DoVerb(verb, nullptr, static_cast<IOleClientSite*>(this), 0, hostWindow, &rect);
    ole->Release();
  }
}

void HtmlHost::Show() {
  DoVerb(OLEIVERB_INPLACEACTIVATE);
  DoVerb(OLEIVERB_SHOW);
}

void HtmlHost::UIActivate() {
  DoVerb(OLEIVERB_UIACTIVATE);
}

IUnknown* HtmlHost::GetUnknown() {
  if (object != nullptr) object->AddRef();
  return object;
}

void HtmlHost::Close() {
  if (object == nullptr) return;
  if (auto* ole = Ask<IOleObject>(object, __uuidof(IOleObject))) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole->Release();
  }
  if (auto* inPlace = Ask<IOleInPlaceObject>(object, __uuidof(IOleInPlaceObject))) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  object->Release();
  object = nullptr;
}

STDMETHODIMP HtmlHost::QueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IOleClientSite)))
    *result = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, __uuidof(IOleInPlaceSite)))
    *result = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, __uuidof(IOleInPlaceFrame)))
    *result = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, __uuidof(IDispatch)))
    *result = static_cast<IDispatch*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) HtmlHost::AddRef() {
  return ULONG(InterlockedIncrement(&count));
}

STDMETHODIMP_(ULONG) HtmlHost::Release() {
  LONG left = InterlockedDecrement(&count);
  if (left == 0) {
    if (object != nullptr) object->Release();
    object = nullptr;
    delete this;
  }
  return ULONG(left);
}

STDMETHODIMP HtmlHost::SaveObject() {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::GetContainer(IOleContainer** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP HtmlHost::ShowObject() {
  return S_OK;
}
STDMETHODIMP HtmlHost::OnShowWindow(BOOL) {
  return S_OK;
}
STDMETHODIMP HtmlHost::RequestNewObjectLayout() {
  return E_NOTIMPL;
}

STDMETHODIMP HtmlHost::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  if (!IsWindow(hostWindow)) {
    *window = nullptr;
    return S_FALSE;
  }
  *window = hostWindow;
  return S_OK;
}
STDMETHODIMP HtmlHost::ContextSensitiveHelp(BOOL) {
  return E_NOTIMPL;
}

STDMETHODIMP HtmlHost::CanInPlaceActivate() {
  return S_OK;
}
STDMETHODIMP HtmlHost::OnInPlaceActivate() {
  return S_OK;
}
STDMETHODIMP HtmlHost::OnUIActivate() {
  return S_OK;
}
STDMETHODIMP HtmlHost::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                        LPRECT position, LPRECT clip,
                                        LPOLEINPLACEFRAMEINFO frameInfo) {
  if (frame != nullptr) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (document != nullptr) *document = nullptr;
  RECT client = {0, 0, 0, 0};
  GetClientRect(hostWindow, &client);
  if (position != nullptr) *position = {0, 0, client.right, client.bottom};
  if (clip != nullptr) *clip = {0, 0, client.right, client.bottom};
  if (frameInfo != nullptr) {
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = hostWindow;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
  }
  return S_OK;
}
STDMETHODIMP HtmlHost::Scroll(SIZE) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::OnUIDeactivate(BOOL) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::OnInPlaceDeactivate() {
  return S_OK;
}
STDMETHODIMP HtmlHost::DiscardUndoState() {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::DeactivateAndUndo() {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::OnPosRectChange(LPCRECT) {
  return S_OK;
}

STDMETHODIMP HtmlHost::GetBorder(LPRECT) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::RequestBorderSpace(LPCBORDERWIDTHS) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::SetBorderSpace(LPCBORDERWIDTHS) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::SetMenu(HMENU, HOLEMENU, HWND) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::RemoveMenus(HMENU) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::SetStatusText(LPCOLESTR) {
  return S_OK;
}
STDMETHODIMP HtmlHost::EnableModeless(BOOL) {
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::TranslateAccelerator(LPMSG, WORD) {
  return S_OK;
}

STDMETHODIMP HtmlHost::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP HtmlHost::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP HtmlHost::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                              UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

// ---- HtmlView ----

LRESULT CALLBACK HtmlView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<HtmlView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view != nullptr) {
    if (message == WM_CREATE) view->OnCreate(window);
    // The window also goes when its dialog ends: the view must not keep its handle.
    if (message == WM_NCDESTROY && view->hostWindow == window) view->hostWindow = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void HtmlView::Create(HINSTANCE newInstance, HWND placeholder, const wchar_t* newText) {
  ShowWindow(placeholder, SW_HIDE);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = newInstance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = ZibHtmlClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when the class is there already
  instance = newInstance;
  text = newText;

  HWND parent = GetParent(placeholder);
  RECT area = {0, 0, 0, 0};
  GetWindowRect(placeholder, &area);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);

  // An earlier control is let go before its window: it is deactivated inside a live window.
  Shutdown();
  if (hostWindow != nullptr) DestroyWindow(hostWindow);
  hostWindow = nullptr;

  CreateWindowExW(0, ZibHtmlClassName, nullptr, WS_CHILD, area.left + 1, area.top,
                  area.right - area.left - 2, area.bottom - area.top, parent, nullptr, instance,
                  this);
  if (browser == nullptr) {
    if (text != nullptr) {
      auto* plain = static_cast<wchar_t*>(std::malloc((StrLen(text) + 1) * sizeof(wchar_t)));
      if (plain != nullptr) {
        HtmlToPlain(text, plain);
        ShowWindow(placeholder, SW_SHOW);
        SetWindowTextW(placeholder, plain);
        std::free(plain);
      }
    }
  } else if (hostWindow != nullptr) {
    ShowWindow(hostWindow, SW_SHOW);
    UpdateWindow(hostWindow);
    if (dpiPercent > 100) ZoomForDpi();
  }
  text = nullptr;  // the caller frees it now
}

void HtmlView::DestroyView() {
  if (hostWindow != nullptr) DestroyWindow(hostWindow);
  hostWindow = nullptr;
}

void HtmlView::Shutdown() {
  if (browser != nullptr) browser->Release();
  browser = nullptr;
  if (host != nullptr) {
    host->Close();
    host->Release();
    host = nullptr;
  }
}

void HtmlView::OnCreate(HWND window) {
  hostWindow = window;
  if (browserGivenUp) return;
  host = new (std::nothrow) HtmlHost(window);
  if (host == nullptr) return;
  host->CreateObject(__uuidof(WebBrowser));  // "Shell.Explorer"
  host->Show();
  host->UIActivate();
  IUnknown* unknown = host->GetUnknown();
  if (unknown == nullptr) return;
  browser = Ask<IWebBrowser2>(unknown, __uuidof(IWebBrowser2));
  unknown->Release();
  if (browser == nullptr) return;
  VARIANT empty = {};  // VT_EMPTY
  BSTR blank = os::SysAllocString(L"about:blank");
  HRESULT navigated = browser->Navigate(blank, &empty, &empty, &empty, &empty);
  os::SysFreeString(blank);
  // A control that cannot even open the empty page, or cannot take the document (a browser
  // without its page engine), would show nothing: it is let go, and Create shows the plain
  // text instead.
  if (FAILED(navigated) || !SetHtml(text)) {
    browserGivenUp = true;
    Shutdown();
  }
}

bool HtmlView::BrowserGivenUp() {
  return browserGivenUp;
}

bool HtmlView::SetHtml(const wchar_t* newText) {
  if (browser == nullptr) return false;
  WChar* document = BuildHtmlDocument(newText);
  if (document == nullptr) return false;
  size_t bytes = HtmlStreamBytes(StrLen(document));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (block != nullptr) {
    if (auto* data = static_cast<uint8_t*>(GlobalLock(block))) {
      EncodeHtmlStream(document, data, bytes);
      GlobalUnlock(block);
    }
  }
  std::free(document);
  IStream* stream = nullptr;
  bool loaded = false;
  if (SUCCEEDED(os::CreateStreamOnHGlobal(block, TRUE, &stream)) && stream != nullptr) {
    loaded = LoadStream(stream);
    stream->Release();
  } else if (block != nullptr) {
    GlobalFree(block);
  }
  return loaded;
}

bool HtmlView::LoadStream(IStream* stream) {
  DWORD start = GetTickCount();
  for (;;) {
    IDispatch* document = nullptr;
    if (SUCCEEDED(browser->get_Document(&document)) && document != nullptr) {
      document->Release();
      break;
    }
    if (GetTickCount() - start > DOCUMENT_WAIT_LIMIT_MS) break;
    PumpOneMessage();
  }
  IDispatch* document = nullptr;
  if (FAILED(browser->get_Document(&document)) || document == nullptr) return false;
  auto* persist = Ask<IPersistStreamInit>(document, __uuidof(IPersistStreamInit));
  document->Release();
  if (persist == nullptr) return false;
  HRESULT result = persist->InitNew();
  if (SUCCEEDED(result)) result = persist->Load(stream);
  persist->Release();
  return SUCCEEDED(result);
}

void HtmlView::ZoomForDpi() {
  DWORD start = GetTickCount();
  while (GetTickCount() - start <= WAIT_LIMIT_MS) {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (SUCCEEDED(browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE) break;
    PumpOneMessage();
  }
  VARIANT zoom = {};
  zoom.vt = VT_I4;
  zoom.lVal = ZOOM_PERCENT;
  browser->ExecWB(static_cast<OLECMDID>(OPTICAL_ZOOM_COMMAND), OLECMDEXECOPT_DONTPROMPTUSER, &zoom,
                  nullptr);
}
