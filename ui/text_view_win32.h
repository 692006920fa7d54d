// TextView: what the start and license dialogs need from the view that shows a start or
// license text over a placeholder control. Start-up publishes the two views through
// startTextView and licenseTextView; while none is published, the dialogs use a plain view that
// shows the text, stripped of its HTML, in the placeholder itself.
#pragma once

#include <windows.h>

class TextView {
 public:
  virtual ~TextView() = default;
  // Shows text over the placeholder control; a later call replaces the earlier text.
  virtual void Create(HINSTANCE instance, HWND placeholder, const wchar_t* text) = 0;
  // Takes the view's window away; the placeholder stays as it is.
  virtual void DestroyView() = 0;
};

// The plain view: the placeholder shows the text without its tags.
class PlainTextView : public TextView {
 public:
  void Create(HINSTANCE instance, HWND placeholder, const wchar_t* text) override;
  void DestroyView() override {}
};

// Not in process/ (both): hooks that start-up (run/) installs; only the dialogs read them.
extern TextView* startTextView;
extern TextView* licenseTextView;
