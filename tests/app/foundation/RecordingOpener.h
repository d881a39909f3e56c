// Test helper: a browser that only notes the addresses it was asked to open.
#pragma once

#include <vector>

#include "app/foundation/routines/InputAndShell.h"

namespace halvoy::test {

class TRecordingOpener : public IUrlOpener {
 public:
  bool Open(const String& address) override {
    opened.push_back(address);
    return true;
  }
  std::vector<String> opened;
};

}  // namespace halvoy::test
