// Benchmarks of the certificate program: the demo database's template files, and a widget
// application offscreen around the run, as the program has one (nothing is shown).
#pragma once

#include <QApplication>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchCommon.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/UiInit.h"

namespace halvoy::bench {

// A template file of the demo database (demo/templates), in code page 949.
inline std::string DemoTemplate(const std::string& name) {
  std::ifstream in(std::string(HALVOY_SOURCE_DIR) + "/demo/templates/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return Utf8ToAnsi(text.str());
}

inline int RunWidgetBenchmarks(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  InitializeUi();
  const int result = RunBenchmarks(argc, argv);
  FinalizeUi();
  return result;
}

}  // namespace halvoy::bench
