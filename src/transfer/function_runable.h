// A task over a callable: a lambda or any function object taking and returning nothing.
#ifndef TRANSFER_FUNCTION_RUNABLE_H_
#define TRANSFER_FUNCTION_RUNABLE_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "transfer/runable.h"

template <typename F>
class FunctionRunable final : public Runable {
 public:
  explicit FunctionRunable(F function) : function_(std::move(function)) {}

  void run() override { function_(); }

 private:
  F function_;
};

// makeFunctionRunable([this] { ... }) -> std::unique_ptr<Runable>.
template <typename F>
std::unique_ptr<Runable> makeFunctionRunable(F&& function) {
  return std::make_unique<FunctionRunable<std::decay_t<F>>>(std::forward<F>(function));
}

#endif  // TRANSFER_FUNCTION_RUNABLE_H_
