// Registration of custom schemes.
#ifndef CEF_INCLUDE_CEF_SCHEME_H_
#define CEF_INCLUDE_CEF_SCHEME_H_

#include "include/cef_base.h"

class CefSchemeRegistrar : public CefBaseScoped {
public:
  // Registers a scheme with CEF_SCHEME_OPTION_* bits; false when it is already registered.
  virtual bool AddCustomScheme(const CefString &scheme_name, int options) = 0;
};

#endif
