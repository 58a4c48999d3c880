/*
 * Frames are serialized into a length-prefixed binary form and moved across a stream socket.
 * Encode writes a four-byte body length, then a body holding a one-byte kind, a 32-bit browser id,
 * a 64-bit frame id, a length-prefixed name, an argument count and each argument as a type tag
 * plus payload. Decode parses a body without its length prefix, and ReadFrame supplies one by
 * reading the prefix, checking it against kMaxFrame and reading exactly that many bytes. All
 * integers and doubles are copied in host byte order.
 */
#include "cef_standin/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cef_standin::wire {
namespace {

template <class T> void Put(std::string &out, T v)
{
  // Exactly sizeof(T) raw bytes are appended, with no padding or tag.
  char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T)); // the platforms we build for are little-endian
  out.append(bytes, sizeof(T));
}

void PutString(std::string &out, std::string_view s)
{
  // The 32-bit length comes before the bytes, so strings with embedded NULs survive the round
  // trip.
  Put<uint32_t>(out, static_cast<uint32_t>(s.size()));
  out.append(s);
}

// Consumes a borrowed view from the front; the bytes must outlive the reader, and a failed Get
// leaves the view untouched.
class Reader {
public:
  explicit Reader(std::string_view in) : in_(in) {}

  template <class T> bool Get(T &v)
  {
    if (in_.size() < sizeof(T))
      return false;
    std::memcpy(&v, in_.data(), sizeof(T));
    in_.remove_prefix(sizeof(T));
    return true;
  }
  bool GetString(std::string &s)
  {
    uint32_t n = 0;
    // A declared length longer than the remaining bytes fails, so a truncated string is refused
    // rather than read short.
    if (!Get(n) || in_.size() < n)
      return false;
    s.assign(in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool AtEnd() const { return in_.empty(); }

private:
  std::string_view in_;
};

// Loops until n bytes arrive, retrying on EINTR. closed becomes true only when the peer ends the
// stream before any byte of this read; end of stream partway through, or a read error, returns
// false with closed false.
bool ReadAll(int fd, char *p, size_t n, bool &closed)
{
  closed = false;
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      closed = r == 0 && got == 0;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

} // namespace

std::string Encode(const Frame &frame)
{
  // The body is built first so its size is known for the prefix; a frame named "name" with no
  // arguments has a body of 1+4+8+4+4+4 = 25 bytes and encodes to 29.
  std::string body;
  Put<uint8_t>(body, static_cast<uint8_t>(frame.kind));
  Put<int32_t>(body, frame.browser);
  Put<int64_t>(body, frame.frame);
  PutString(body, frame.name);
  Put<uint32_t>(body, static_cast<uint32_t>(frame.args.size()));
  for (const Value &v : frame.args) {
    Put<uint8_t>(body, static_cast<uint8_t>(v.type));
    switch (v.type) {
    case Type::Null:
      break;
    case Type::Bool:
      Put<uint8_t>(body, v.b ? 1 : 0);
      break;
    case Type::Int:
      Put<int32_t>(body, v.i);
      break;
    case Type::Double:
      Put<double>(body, v.d);
      break;
    case Type::String:
      PutString(body, v.s);
      break;
    }
  }
  std::string out;
  Put<uint32_t>(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

bool Decode(std::string_view body, Frame &frame)
{
  Reader r(body);
  uint8_t kind = 0;
  uint32_t count = 0;
  // The frame is cleared up front so nothing from an earlier decode lingers; on failure it may
  // hold a partly decoded result.
  frame = Frame{};
  if (!r.Get(kind) || kind < 1 || kind > 3 || !r.Get(frame.browser) || !r.Get(frame.frame) ||
      !r.GetString(frame.name) || !r.Get(count))
    return false;
  frame.kind = static_cast<Kind>(kind);
  // Every pass consumes at least a tag byte or fails, so a large count cannot loop beyond the
  // body's size.
  for (uint32_t n = 0; n < count; ++n) {
    uint8_t type = 0;
    if (!r.Get(type))
      return false;
    Value v;
    v.type = static_cast<Type>(type);
    uint8_t b = 0;
    switch (v.type) {
    case Type::Null:
      break;
    case Type::Bool:
      if (!r.Get(b))
        return false;
      v.b = b != 0;
      break;
    case Type::Int:
      if (!r.Get(v.i))
        return false;
      break;
    case Type::Double:
      if (!r.Get(v.d))
        return false;
      break;
    case Type::String:
      if (!r.GetString(v.s))
        return false;
      break;
    default:
      return false;
    }
    frame.args.push_back(std::move(v));
  }
  // Trailing bytes after the last argument make the whole body invalid.
  return r.AtEnd();
}

bool WriteFrame(int fd, const Frame &frame)
{
  const std::string bytes = Encode(frame);
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE;
    // partial sends are resumed from the offset reached.
    ssize_t w = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    sent += static_cast<size_t>(w);
  }
  return true;
}

ReadResult ReadFrame(int fd, Frame &frame)
{
  uint32_t size = 0;
  bool closed = false;
  // Closed is reported only for a clean end of stream at a frame boundary; a stream cut inside the
  // prefix or body is Bad.
  if (!ReadAll(fd, reinterpret_cast<char *>(&size), sizeof(size), closed))
    return closed ? ReadResult::Closed : ReadResult::Bad;
  // The length is checked before allocating, so a huge prefix never reserves a huge buffer.
  if (size > kMaxFrame)
    return ReadResult::Bad;
  std::string body(size, '\0');
  if (size > 0 && !ReadAll(fd, body.data(), size, closed))
    return ReadResult::Bad;
  return Decode(body, frame) ? ReadResult::Ok : ReadResult::Bad;
}

} // namespace cef_standin::wire
