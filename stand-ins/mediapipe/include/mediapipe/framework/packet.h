// Packets: an immutable, shared value of any type with a timestamp. Reading a packet as the
// wrong type is reported (ValidateAsType returns an error, Get throws) and never aborts.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

#include "absl/status/status.h"
#include "mediapipe/framework/timestamp.h"

namespace mediapipe {

// Thrown by Packet::Get when the packet is empty or holds another type.
class PacketTypeError : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

namespace packet_internal {

class HolderBase {
public:
  virtual ~HolderBase() = default;
  virtual const std::type_info &Type() const = 0;
};

template <typename T> class Holder final : public HolderBase {
public:
  explicit Holder(const T *ptr) : ptr_(ptr) {}
  ~Holder() override { delete ptr_; }
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  const std::type_info &Type() const override { return typeid(T); }
  const T &Value() const { return *ptr_; }

private:
  const T *ptr_;
};

std::string TypeName(const std::type_info &type);

} // namespace packet_internal

class Packet {
public:
  Packet() = default;

  bool IsEmpty() const { return holder_ == nullptr; }
  class Timestamp Timestamp() const { return timestamp_; }

  // A copy of this packet (sharing the value) at another timestamp.
  Packet At(class Timestamp timestamp) const &
  {
    Packet p = *this;
    p.timestamp_ = timestamp;
    return p;
  }
  Packet At(class Timestamp timestamp) &&
  {
    timestamp_ = timestamp;
    return std::move(*this);
  }

  template <typename T> absl::Status ValidateAsType() const
  {
    if (holder_ == nullptr)
      return absl::InternalError("Expected a Packet of type: " + packet_internal::TypeName(typeid(T)) +
                                 ", but received an empty Packet.");
    if (holder_->Type() != typeid(T))
      return absl::InvalidArgumentError("The Packet stores \"" + packet_internal::TypeName(holder_->Type()) +
                                        "\", but \"" + packet_internal::TypeName(typeid(T)) +
                                        "\" was requested.");
    return absl::OkStatus();
  }

  // The value; throws PacketTypeError when the packet is empty or of another type.
  template <typename T> const T &Get() const
  {
    absl::Status status = ValidateAsType<T>();
    if (!status.ok())
      throw PacketTypeError(std::string(status.message()));
    return static_cast<const packet_internal::Holder<T> &>(*holder_).Value();
  }

  std::string DebugTypeName() const
  {
    return holder_ ? packet_internal::TypeName(holder_->Type()) : std::string("{empty}");
  }

private:
  template <typename T> friend Packet Adopt(const T *ptr);

  std::shared_ptr<const packet_internal::HolderBase> holder_;
  class Timestamp timestamp_;
};

// A packet that takes ownership of ptr (which must come from new).
template <typename T> Packet Adopt(const T *ptr)
{
  Packet p;
  if (ptr != nullptr)
    p.holder_ = std::make_shared<packet_internal::Holder<T>>(ptr);
  return p;
}

template <typename T, typename... Args> Packet MakePacket(Args &&...args)
{
  return Adopt(new T(std::forward<Args>(args)...));
}

} // namespace mediapipe
