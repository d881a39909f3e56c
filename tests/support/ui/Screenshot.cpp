/*
 * Names a file after the running gtest test and writes pictures there as PNG. The same test and
 * suffix give the same path, so a later save replaces an earlier one.
 */
#include "tests/support/ui/Screenshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string>

namespace halvoy::test {

std::filesystem::path ArtifactPath(std::string_view extension, std::string_view suffix) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test gtest returns null here.
  std::string name =
      info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
  // Suite/0.Draws with suffix "a" and extension "png" ends as Suite_0.Draws-a.png; a '/' in the
  // suffix is replaced too.
  if (!suffix.empty()) name.append("-").append(suffix);
  name.append(".").append(extension);
  // Typed and parameterised tests carry '/' in their names.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path folder(HALVOY_ARTIFACTS_DIR);
  std::filesystem::create_directories(folder);
  return folder / name;
}

namespace {

std::filesystem::path SavePng(const QImage& image, std::string_view suffix) {
  const std::filesystem::path path = ArtifactPath("png", suffix);
  // A failed write marks the test failed but does not stop it; the path is returned anyway.
  EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << "could not write " << path;
  return path;
}

}  // namespace

std::filesystem::path SaveScreenshot(QWidget& widget, std::string_view suffix) {
  return SavePng(widget.grab().toImage(), suffix);
}

std::filesystem::path SaveImage(const QImage& image, std::string_view suffix) {
  return SavePng(image, suffix);
}

}  // namespace halvoy::test
