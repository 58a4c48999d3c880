#pragma once
// What the module hands the core at load: its data folder (and, through
// set_module_text_lookup, its locale lookup).

#include <QString>

#include <cstdint>
#include <string>

namespace quintar::wc {

// The plug-in's locale text of a key; the key itself when the locale has none.
QString module_text(const char *key);

// Whether the plug-in runs on a libobs of this packed version (28.0.0 and later).
bool supports_libobs(uint32_t version);

// The plug-in's data folder (empty: none).
void set_module_data_folder(const std::string &folder);
std::string module_data_folder();

} // namespace quintar::wc
