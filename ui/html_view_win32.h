// The Win32 half of the HTML text view (html_view_win32.cpp): the browser control's container
// site HtmlHost and the view HtmlView over a placeholder control.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <ole2.h>

#include "ui/html_view.h"
#include "ui/text_view_win32.h"

// The window class of the view's child window.
extern const wchar_t ZibHtmlClassName[];

// The container site of the browser control: the four interfaces of the OLE container
// contract on one reference count, created with a count of 1.
class HtmlHost final : public IOleClientSite,
                       public IOleInPlaceSite,
                       public IOleInPlaceFrame,
                       public IDispatch {
 public:
  explicit HtmlHost(HWND hostWindow) : hostWindow(hostWindow) {}
  HtmlHost(const HtmlHost&) = delete;
  HtmlHost& operator=(const HtmlHost&) = delete;

  // Makes the control of the class id.
  void CreateObject(REFCLSID id);
  // In-place activates and shows it; UI-activates it.
  void Show();
  void UIActivate();
  // The control's IUnknown with one more reference, or null.
  IUnknown* GetUnknown();
  // Deactivates and closes the control and lets it go.
  void Close();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD whichMoniker, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL show) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  // IOleWindow, for both IOleInPlaceSite and IOleInPlaceFrame
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO frameInfo) override;
  STDMETHODIMP Scroll(SIZE extent) override;
  STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT position) override;

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT border) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) override;
  STDMETHODIMP InsertMenus(HMENU menu, LPOLEMENUGROUPWIDTHS widths) override;
  STDMETHODIMP SetMenu(HMENU menu, HOLEMENU olemenu, HWND activeObject) override;
  STDMETHODIMP RemoveMenus(HMENU menu) override;
  STDMETHODIMP SetStatusText(LPCOLESTR text) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;
  STDMETHODIMP TranslateAccelerator(LPMSG message, WORD id) override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

 private:
  ~HtmlHost() = default;  // through Release only
  void DoVerb(LONG verb);

  LONG count = 1;
  HWND hostWindow;
  IUnknown* object = nullptr;
  RECT rect = {0, 0, 0, 0};
};

// One text area: the browser control over a placeholder control, or the plain text in the
// placeholder when the control cannot be made. All on the GUI thread; Shutdown must run
// before OLE is uninitialized.
class HtmlView : public TextView {
 public:
  HtmlView() = default;
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;

  // Shows text over placeholder; a later call replaces the earlier window and control. The
  // view has finished with text when Create returns.
  void Create(HINSTANCE instance, HWND placeholder, const wchar_t* text) override;
  // Takes the child window away; the control stays until Shutdown.
  void DestroyView() override;
  // Lets the control and its host go.
  void Shutdown();

  // The screen scale in percent (ScaleX(100)); above 100 the page is zoomed.
  int dpiPercent = 100;

  HWND HostWindow() const { return hostWindow; }
  // True once a control gave no document (a browser without its page engine): from then on
  // no view of the process makes one, and each shows the plain text at once.
  static bool BrowserGivenUp();
  bool HasBrowser() const { return browser != nullptr; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCreate(HWND window);
  // Streams the document of text into the control; false when it was not loaded.
  bool SetHtml(const wchar_t* text);
  bool LoadStream(IStream* stream);
  void ZoomForDpi();

  HINSTANCE instance = nullptr;
  HWND hostWindow = nullptr;
  HtmlHost* host = nullptr;
  IWebBrowser2* browser = nullptr;
  const wchar_t* text = nullptr;
};
