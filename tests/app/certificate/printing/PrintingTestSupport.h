// Printing tests' help: a distinct word in every edit and memo of a page, to find each field
// again in the printed PDF.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/BasicCtrls.h"

namespace halvoy::test {

// "<prefix><kind>x<index>" in each edit and memo; the fields' records with their words.
inline std::vector<std::pair<TDIDOSAttribute, std::string>> FillWords(const TCertificatePage& page,
                                                                      const std::string& prefix) {
  std::vector<std::pair<TDIDOSAttribute, std::string>> words;
  for (const TLayoutField& field : page.Layout().Fields) {
    QWidget* control = page.Control(field.Attribute.Kind, field.Index);
    const std::string word =
        prefix + std::to_string(field.Attribute.Kind) + "x" + std::to_string(field.Index);
    if (auto* edit = dynamic_cast<TDIDOSEdit*>(control)) {
      edit->SetText(word);
    } else if (auto* memo = dynamic_cast<TDIDOSMemo*>(control)) {
      memo->SetText(word);
    } else {
      continue;
    }
    words.emplace_back(field.Attribute, word);
  }
  return words;
}

}  // namespace halvoy::test
