#pragma once
// The base address of an outside service. Builds with test seams let a test
// point it at a fake server on 127.0.0.1; release builds always use the real one.
#include <mutex>
#include <string>
#include <string_view>

namespace tabrelle::http {

class ServiceBase {
 public:
  explicit ServiceBase(std::string_view real) : real_(real) {}

  // The address requests go to, without a trailing slash.
  std::string get() const {
#ifdef TABRELLE_TEST_SEAMS
    std::lock_guard lock(mutex_);
    if (!override_.empty()) return override_;
#endif
    return real_;
  }

#ifdef TABRELLE_TEST_SEAMS
  // "" restores the real address.
  void set_for_tests(std::string base) {
    std::lock_guard lock(mutex_);
    override_ = std::move(base);
  }
#endif

 private:
  std::string real_;
#ifdef TABRELLE_TEST_SEAMS
  mutable std::mutex mutex_;
  std::string override_;
#endif
};

}  // namespace tabrelle::http
