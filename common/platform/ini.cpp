#include "common/platform/ini.hpp"

#include "common/util/string_utils.hpp"
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quintar::platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string strip(const std::string &s)
{
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b]))
    ++b;
  while (e > b && is_blank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

struct Lines {
  std::vector<std::string> lines; // without line ends
  std::string eol = "\n";
  bool ends_with_eol = true;
};

bool load(const std::filesystem::path &file, Lines &out)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A damaged file may carry the mark more than once; every leading one is skipped, so the
  // reader and the writer see the same first line.
  size_t marks = 0;
  while (text.compare(marks, kByteOrderMark.size(), kByteOrderMark) == 0)
    marks += kByteOrderMark.size();
  text.erase(0, marks);
  if (text.find("\r\n") != std::string::npos)
    out.eol = "\r\n";
  out.ends_with_eol = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.lines.push_back(std::move(line));
    if (nl == std::string::npos)
      break;
    pos = nl + 1;
  }
  return true;
}

// The section name of a "[name]" line, or false for any other line.
bool section_of(const std::string &line, std::string &name)
{
  const std::string s = strip(line);
  if (s.size() < 2 || s.front() != '[')
    return false;
  const size_t close = s.find(']');
  if (close == std::string::npos)
    return false;
  name = strip(s.substr(1, close - 1));
  return true;
}

// Key and value of a "key=value" line; false for blank lines, comments and lines without "=".
bool entry_of(const std::string &line, std::string &key, std::string &value)
{
  const std::string s = strip(line);
  if (s.empty() || s.front() == ';' || s.front() == '#')
    return false;
  const size_t eq = s.find('=');
  if (eq == std::string::npos)
    return false;
  key = strip(s.substr(0, eq));
  value = strip(s.substr(eq + 1));
  return true;
}

std::string unquote(std::string value)
{
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool has_line_break(const std::string &s)
{
  return s.find_first_of("\r\n") != std::string::npos;
}

// A section name the reader finds again: "[name]" gives back name when it has no blanks
// around it and no "]".
bool readable_section(const std::string &section)
{
  return !section.empty() && strip(section) == section && !has_line_break(section) &&
         section.find(']') == std::string::npos;
}

// A key the reader finds again: a "key=value" line gives back key when it has no blanks
// around it and no "=", and when the line is neither a comment (";", "#") nor taken for a
// section header ("[").
bool readable_key(const std::string &key)
{
  return !key.empty() && strip(key) == key && !has_line_break(key) && key.find('=') == std::string::npos &&
         key.front() != ';' && key.front() != '#' && key.front() != '[';
}

// The value as written to the line: the reader takes blanks around a value and one pair of
// surrounding quotes off, so a value that would lose either is put in double quotes.
std::string stored_value(const std::string &value)
{
  if (strip(value) != value || unquote(value) != value)
    return "\"" + value + "\"";
  return value;
}

// Writers of this process take turns, so no thread's change is lost to another's
// read-modify-write of the same file.
std::mutex write_mutex;

bool write_all(int fd, const std::string &text)
{
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes text to a new file of a unique name beside file, then renames it over file, so a
// reader sees the old or the new file whole and no two writers share a temporary file. The
// file keeps its permissions (a new one gets rw-r--r--).
bool replace_file(const std::filesystem::path &file, const std::string &text)
{
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  const mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, text);
  ok = (::close(fd) == 0) && ok;
  if (ok)
    ok = ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok)
    ::unlink(temp.c_str());
  return ok;
}

} // namespace

std::string read_profile_string(const std::filesystem::path &file, const std::string &section,
                                const std::string &key, const std::string &default_value)
{
  Lines doc;
  if (!load(file, doc))
    return default_value;
  bool in_section = false;
  bool section_seen = false;
  for (const std::string &line : doc.lines) {
    std::string name;
    if (section_of(line, name)) {
      if (section_seen && in_section)
        break; // only the first matching section counts
      in_section = ascii_iequals(name, section);
      section_seen = section_seen || in_section;
      continue;
    }
    std::string k, v;
    if (in_section && entry_of(line, k, v) && ascii_iequals(k, key))
      return unquote(v);
  }
  return default_value;
}

bool write_profile_string(const std::filesystem::path &file, const std::string &section,
                          const std::string &key, const std::string &value)
{
  if (!readable_section(section) || !readable_key(key) || has_line_break(value))
    return false;

  std::lock_guard lock(write_mutex);
  Lines doc;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !load(file, doc))
    return false;

  const std::string entry = key + "=" + stored_value(value);
  bool in_section = false;
  bool done = false;
  size_t section_line = std::string::npos; // the first matching section's header
  size_t insert_at = std::string::npos;    // after the last entry line of that section
  for (size_t i = 0; i < doc.lines.size() && !done; ++i) {
    std::string name;
    if (section_of(doc.lines[i], name)) {
      if (section_line != std::string::npos)
        break;
      in_section = ascii_iequals(name, section);
      if (in_section)
        section_line = insert_at = i;
      continue;
    }
    if (!in_section)
      continue;
    std::string k, v;
    if (entry_of(doc.lines[i], k, v)) {
      if (ascii_iequals(k, key)) {
        doc.lines[i] = entry;
        done = true;
      }
    }
    if (!strip(doc.lines[i]).empty())
      insert_at = i;
  }
  if (!done) {
    if (section_line != std::string::npos) {
      doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insert_at) + 1, entry);
    } else {
      doc.lines.push_back("[" + section + "]");
      doc.lines.push_back(entry);
    }
  }

  std::string text;
  for (const std::string &line : doc.lines)
    text += line + doc.eol;

  return replace_file(file, text);
}

} // namespace quintar::platform
