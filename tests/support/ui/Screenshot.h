// Test helper: pictures and pages that tests make, kept under the build tree's artifacts folder.
#pragma once

#include <filesystem>
#include <string_view>

class QImage;
class QWidget;

namespace halvoy::test {

// <build>/artifacts/<suite>.<test>[-<suffix>].<extension> for the running test; the folder is
// made when missing.
std::filesystem::path ArtifactPath(std::string_view extension, std::string_view suffix = {});
// The widget as it is on screen (QWidget::grab) in a PNG file named after the running test.
std::filesystem::path SaveScreenshot(QWidget& widget, std::string_view suffix = {});
// An image drawn by a test, in the same place.
std::filesystem::path SaveImage(const QImage& image, std::string_view suffix = {});

}  // namespace halvoy::test
