// A callable handed down for the length of one call, neither copied nor
// allocated, so that passing it can never fail for want of memory: what it
// refers to must outlive the call it is handed to.
#ifndef PLIM_PLATFORM_FUNCTION_REF_H_
#define PLIM_PLATFORM_FUNCTION_REF_H_

#include <type_traits>
#include <utility>

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<
                std::decay_t<Callable>, FunctionRef>>>
  FunctionRef(Callable&& callable)  // NOLINT: stands for any callable
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(
              std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const {
    return call_(object_, std::forward<Args>(args)...);
  }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

#endif  // PLIM_PLATFORM_FUNCTION_REF_H_
