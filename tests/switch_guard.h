// Sets the two global switches for one scope and puts back whatever they
// were before, so one test's switches never leak into the next.
#ifndef PLIM_TESTS_SWITCH_GUARD_H_
#define PLIM_TESTS_SWITCH_GUARD_H_

#include "compact/compact.h"

class SwitchGuard {
 public:
  SwitchGuard(bool expandTabs, bool removeEmpty)
      : savedExpandTabs_(g_expandTabs), savedRemoveEmpty_(g_removeEmpty) {
    g_expandTabs = expandTabs;
    g_removeEmpty = removeEmpty;
  }
  ~SwitchGuard() {
    g_expandTabs = savedExpandTabs_;
    g_removeEmpty = savedRemoveEmpty_;
  }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

 private:
  bool savedExpandTabs_;
  bool savedRemoveEmpty_;
};

#endif  // PLIM_TESTS_SWITCH_GUARD_H_
