// Test helpers of the tagged-line document: a report that records the events, and files of lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "reports/document/RpXDocument.h"
#include "tests/support/ui/Screenshot.h"

namespace halvoy::test {

// Records the events a document reports, and the viewer's close.
class TRecordingReport : public IRpXDocumentReport {
 public:
  TRpPreviewXEvent OnPrevXEvent() const override { return const_cast<TRecordingReport*>(this)->MakeEvent(); }
  void SetViewerOpen(bool value) override { viewerOpen = value; }
  std::vector<std::string> events;
  // What the report does on an event before it looks at the arguments.
  std::function<void()> onEvent;
  bool viewerOpen = true;

 private:
  TRpPreviewXEvent MakeEvent() { return MakeMethod<&TRecordingReport::Event>(this); }
  void Event(TObject* sender, TPrevEventType eventNum, const String& cName, const String& CText,
             Integer rec) {
    if (onEvent) onEvent();
    events.push_back(std::to_string(eventNum) + " " + cName + " " + CText + " " + std::to_string(rec) +
                     (sender != nullptr ? "" : " no sender"));
  }
};

// The lines in a file named after the running test (suffix to tell several apart).
inline std::filesystem::path WriteFile(const std::vector<std::string>& lines, std::string_view suffix = {}) {
  const std::filesystem::path path = ArtifactPath("rpx", suffix);
  std::ofstream file(path, std::ios::binary);
  for (const std::string& line : lines) file << line << "\r\n";
  return path;
}

}  // namespace halvoy::test
