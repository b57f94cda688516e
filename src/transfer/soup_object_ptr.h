// Ownership of GLib objects as std::unique_ptr: GObjectPtr<SoupSession> unrefs on destruction,
// GErrorPtr frees a GError, GUriPtr unrefs a GUri. Adopt only references the caller owns (transfer
// full).
#ifndef TRANSFER_SOUP_OBJECT_PTR_H_
#define TRANSFER_SOUP_OBJECT_PTR_H_

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace transfer {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr)
      g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A new owning pointer to `object` that takes an extra reference (for transfer-none results).
template <typename T>
GObjectPtr<T> refGObject(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr)
      g_error_free(error);
  }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GUriUnref {
  void operator()(GUri* uri) const {
    if (uri != nullptr)
      g_uri_unref(uri);
  }
};

using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

// For out-parameters: `GErrorPtr error; call(..., GErrorOut(error));`.
class GErrorOut {
 public:
  explicit GErrorOut(GErrorPtr& target) : target_(target) {}
  ~GErrorOut() { target_.reset(raw_); }
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& target_;
  GError* raw_ = nullptr;
};

}  // namespace transfer

#endif  // TRANSFER_SOUP_OBJECT_PTR_H_
