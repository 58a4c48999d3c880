// Reference-counted pointer of the CEF interfaces.
#ifndef CEF_INCLUDE_INTERNAL_CEF_PTR_H_
#define CEF_INCLUDE_INTERNAL_CEF_PTR_H_

#include <cstddef>
#include <utility>

// Holds one reference to a CEF object: AddRef when taken, Release when dropped.
template <class T> class CefRefPtr {
public:
  using element_type = T;

  CefRefPtr() = default;
  CefRefPtr(std::nullptr_t) {}
  CefRefPtr(T *p) : ptr_(p)
  {
    if (ptr_)
      ptr_->AddRef();
  }
  CefRefPtr(const CefRefPtr &r) : CefRefPtr(r.ptr_) {}
  CefRefPtr(CefRefPtr &&r) noexcept : ptr_(std::exchange(r.ptr_, nullptr)) {}
  template <class U> CefRefPtr(const CefRefPtr<U> &r) : CefRefPtr(r.get()) {}
  template <class U> CefRefPtr(CefRefPtr<U> &&r) noexcept : ptr_(r.release()) {}
  ~CefRefPtr()
  {
    if (ptr_)
      ptr_->Release();
  }

  CefRefPtr &operator=(T *p)
  {
    CefRefPtr(p).swap(*this);
    return *this;
  }
  CefRefPtr &operator=(const CefRefPtr &r)
  {
    CefRefPtr(r).swap(*this);
    return *this;
  }
  CefRefPtr &operator=(CefRefPtr &&r) noexcept
  {
    CefRefPtr(std::move(r)).swap(*this);
    return *this;
  }
  template <class U> CefRefPtr &operator=(const CefRefPtr<U> &r)
  {
    CefRefPtr(r).swap(*this);
    return *this;
  }

  T *get() const { return ptr_; }
  T &operator*() const { return *ptr_; }
  T *operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  void reset() { CefRefPtr().swap(*this); }
  // Gives up the reference without releasing it (the caller now owns it).
  T *release() { return std::exchange(ptr_, nullptr); }
  void swap(CefRefPtr &r) noexcept { std::swap(ptr_, r.ptr_); }

private:
  T *ptr_ = nullptr;
};

template <class T, class U> bool operator==(const CefRefPtr<T> &a, const CefRefPtr<U> &b)
{
  return a.get() == b.get();
}
template <class T> bool operator==(const CefRefPtr<T> &a, std::nullptr_t)
{
  return a.get() == nullptr;
}

// Raw pointer to an object whose lifetime the caller guarantees for the call.
template <class T> using CefRawPtr = T *;

#endif
