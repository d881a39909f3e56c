// The boxes of reads that failed, as the certificate program's tests check them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ui/ModalScript.h"

namespace halvoy::test {

// The message boxes the script meets (any number unless given) are answered OK, their texts kept.
inline void KeepBoxes(TModalScript& script, std::vector<String>& told, int times = TModalScript::kAnyTimes) {
  script.OnDialog<TMessageForm>(
      [&told](TMessageForm& box) {
        told.push_back(box.Text());
        return mrOk;
      },
      times);
}

// A box that tells a failed read: the text first, then, after an empty line, the server's reason,
// in which the words given stand.
inline void ExpectToldNotRead(const String& box, const char* text, const char* reason) {
  EXPECT_EQ(0u, box.rfind(String(text) + "\r\n\r\n", 0)) << AnsiToUtf8(box);
  EXPECT_NE(String::npos, box.find(reason)) << AnsiToUtf8(box);
}

}  // namespace halvoy::test
