// Printing tests' help: a distinct word in every edit and memo of a page, to find each field
// again in the printed PDF.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/certificate/page/CertificatePage.h"
#include "app/certificate/page/fields/BasicCtrls.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/Screenshot.h"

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

// A printed job kept as the case's PDF artefact, with its pages as pictures beside it; the
// artefact's path.
inline std::string KeepJobAsArtifact(const std::string& job) {
  const std::string pdf = ArtifactPath("pdf").string();
  std::filesystem::copy_file(job, pdf, std::filesystem::copy_options::overwrite_existing);
  RunCommand("pdftoppm -png -r 60 " + ShellQuote(pdf) + " " +
             ShellQuote(ArtifactPath("pdf").replace_extension().string()));
  return pdf;
}

}  // namespace halvoy::test
