// A browser: one page with its main frame and sub-frames.
#ifndef CEF_INCLUDE_CEF_BROWSER_H_
#define CEF_INCLUDE_CEF_BROWSER_H_

#include <vector>

#include "include/cef_base.h"

// Only declared here: GetMainFrame and GetFrame hand frames back by reference-counted pointer, so
// no full definition is needed.
class CefFrame;

class CefBrowser : public virtual CefBaseRefCounted {
public:
  virtual bool IsValid() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  // Frame ids are 64-bit; the host loop looks sub-frames up by this id and uses GetMainFrame
  // instead when the id is 0.
  virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
  virtual size_t GetFrameCount() = 0;
  virtual void GetFrameIdentifiers(std::vector<int64> &identifiers) = 0;
};

#endif
