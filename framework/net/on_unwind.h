#pragma once
// Runs a function when a scope is left by an exception, to keep state whole
// while the exception travels on.
#include <exception>
#include <utility>

namespace framework::net {

template <typename Fn>
class OnUnwind {
 public:
  explicit OnUnwind(Fn fn) : fn_(std::move(fn)), exceptions_(std::uncaught_exceptions()) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) fn_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  Fn fn_;
  int exceptions_;
};

}  // namespace framework::net
