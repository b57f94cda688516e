#include "transfer/ui_task_owner.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "transfer/function_runable.h"

namespace {

// Tokens are counted in the upper half of the address space, where no user-space object lives on
// 64-bit Linux, so they never collide with the member addresses other owners use as tokens.
static_assert(sizeof(std::uintptr_t) == 8, "tokens assume a 64-bit address space");

UiTaskDispatcher::OwnerToken nextToken() {
  static std::atomic<std::uintptr_t> counter{0};
  constexpr std::uintptr_t kHighHalf = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);
  return reinterpret_cast<UiTaskDispatcher::OwnerToken>(kHighHalf | ++counter);
}

}  // namespace

UiTaskOwner::UiTaskOwner() : token_(nextToken()) {}

UiTaskOwner::~UiTaskOwner() {
  cancel();
}

bool UiTaskOwner::post(std::unique_ptr<Runable> task) const {
  UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance();
  return dispatcher != nullptr && dispatcher->post(token_, std::move(task));
}

bool UiTaskOwner::postUnder(UiTaskDispatcher::OwnerToken token, std::function<void()> task) {
  UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance();
  return dispatcher != nullptr && dispatcher->post(token, makeFunctionRunable(std::move(task)));
}

void UiTaskOwner::cancel() const {
  if (UiTaskDispatcher* dispatcher = UiTaskDispatcher::instance())
    dispatcher->cancel(token_);
}
