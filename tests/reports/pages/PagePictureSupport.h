// What the page-picture tests share: a page's body as the page store keeps it, and a picture
// replayed on white.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <string>

#include "platform/rtl/Streams.h"
#include "reports/pages/RpMetafile.h"

namespace halvoy::test {

inline std::string PageBody(const TRpMetafile& page) {
  TStringStream body;
  page.SaveToStream(body);
  return body.DataString();
}

inline QImage RenderPicture(const QPicture& picture, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.drawPicture(0, 0, picture);
  painter.end();
  return image;
}

}  // namespace halvoy::test
