// Tasks that call a member function on an object they do not own. The object must outlive the
// task's run() and abort().
//
// An optional abort member is what lets a worker loop be interrupted: TaskThread::stop calls it
// (from the stopping thread, while the run member may still be executing) when its bound runs
// out, e.g. to abort the transfers of a download segment.
#ifndef TRANSFER_MEMBER_FUNC_RUNABLE_H_
#define TRANSFER_MEMBER_FUNC_RUNABLE_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "transfer/runable.h"

template <typename T>
class MemberFuncRunable final : public Runable {
 public:
  using Method = void (T::*)();

  MemberFuncRunable(T* object, Method method, Method abortMethod = nullptr)
      : object_(object), method_(method), abortMethod_(abortMethod) {}

  void run() override { (object_->*method_)(); }
  void abort() override {
    if (abortMethod_ != nullptr)
      (object_->*abortMethod_)();
  }

 private:
  T* object_;
  Method method_;
  Method abortMethod_;
};

// The argument is stored by value (a `const std::string&` parameter gets its own copy) and passed
// to the member on every run and to the abort member.
template <typename T, typename A>
class MemberFuncRunable1 final : public Runable {
 public:
  using Method = void (T::*)(A);

  using Argument = std::decay_t<A>;

  MemberFuncRunable1(T* object, Method method, Argument argument, Method abortMethod = nullptr)
      : object_(object),
        method_(method),
        argument_(std::move(argument)),
        abortMethod_(abortMethod) {}

  void run() override { (object_->*method_)(argument_); }
  void abort() override {
    if (abortMethod_ != nullptr)
      (object_->*abortMethod_)(argument_);
  }

 private:
  T* object_;
  Method method_;
  Argument argument_;
  Method abortMethod_;
};

// makeMemberRunable(this, &QXDownloaderModel::_threadDownloadPlayer)
template <typename T>
std::unique_ptr<Runable> makeMemberRunable(T* object,
                                           void (T::*method)(),
                                           void (T::*abortMethod)() = nullptr) {
  return std::make_unique<MemberFuncRunable<T>>(object, method, abortMethod);
}

// makeMemberRunable(this, &KVMulCurlDownloader::_threadDownloadItem, item); the argument type is
// taken from the member, so `item` only has to convert to it.
template <typename T, typename A>
std::unique_ptr<Runable> makeMemberRunable(T* object,
                                           void (T::*method)(A),
                                           std::decay_t<A> argument,
                                           void (T::*abortMethod)(A) = nullptr) {
  return std::make_unique<MemberFuncRunable1<T, A>>(object, method, std::move(argument),
                                                    abortMethod);
}

#endif  // TRANSFER_MEMBER_FUNC_RUNABLE_H_
