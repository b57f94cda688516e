// Ownership of GLib and GObject values as std::unique_ptr. Adopt only what the caller owns
// (transfer full); refGObject takes a reference of its own for transfer-none results.
//
// Threads: the pointers are plain values; what they own follows GLib's own rules.
#ifndef SYSTEM_GLIB_PTR_H_
#define SYSTEM_GLIB_PTR_H_

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace utility {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A new owning pointer to `object` holding an extra reference.
template <typename T>
GObjectPtr<T> refGObject(T* object) {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Memory from g_malloc (strings, converted text): std::unique_ptr<gunichar2, GFree> and the like.
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GKeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

struct GUriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

struct GMainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

// Takes the source off its context (it never fires again) and drops our reference.
struct GSourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceDestroy>;

struct GOptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
using GOptionContextPtr = std::unique_ptr<GOptionContext, GOptionContextFree>;

// For GError out-parameters: `GErrorPtr error; call(..., GErrorOut(error));` The error is
// adopted when the full expression ends.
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

// The message of `error`, or "" without one, for log lines.
inline const char* errorText(const GErrorPtr& error) {
  return error ? error->message : "";
}

}  // namespace utility

#endif  // SYSTEM_GLIB_PTR_H_
