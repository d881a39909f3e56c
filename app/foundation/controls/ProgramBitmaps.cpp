#include "app/foundation/controls/ProgramBitmaps.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <map>

namespace halvoy {

namespace {

QImage Blank(int width, int height, bool transparent) {
  QImage image(width, height, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  image.fill(transparent ? Qt::transparent : Qt::white);
  return image;
}

// A check box of the grids: black frame, a tick when on; a cross for the "X" kind.
QImage CheckBox(bool on, bool cross) {
  QImage image = Blank(12, 12, false);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 11, 11);
  if (on) {
    QPen pen(Qt::black, 2);
    p.setPen(pen);
    if (cross) {
      p.drawLine(3, 3, 8, 8);
      p.drawLine(8, 3, 3, 8);
    } else {
      p.drawPolyline(QPolygon({QPoint(3, 6), QPoint(5, 8), QPoint(9, 3)}));
    }
  }
  return image;
}

// The tree lines of the grids' grouped rows.
QImage TreeLines(const String& name) {
  QImage image = Blank(16, 16, false);
  QPainter p(&image);
  p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
  if (name == "TREEPLUS") {
    p.setPen(Qt::gray);
    p.drawRect(3, 3, 9, 9);
    p.setPen(Qt::black);
    p.drawLine(5, 8, 10, 8);
    p.drawLine(8, 5, 8, 10);
    return image;
  }
  const int top = name == "TREESUBBEGIN" ? 8 : 0;
  const int bottom = name == "TREESUBEND" ? 8 : 15;
  p.drawLine(7, top, 7, bottom);
  p.drawLine(7, 8, 15, 8);
  return image;
}

// Any other cell picture: a coloured disc with the name's first letter; the colour follows the
// name, so two pictures side by side differ.
QImage Badge(const String& name) {
  QImage image = Blank(16, 16, false);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  unsigned hash = 0;
  for (const char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
  const QColor color = QColor::fromHsv(static_cast<int>(hash % 360), 200, 200);
  p.setPen(color.darker(150));
  p.setBrush(color);
  p.drawEllipse(1, 1, 13, 13);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter,
             QString(QChar::fromLatin1(name.empty() ? '?' : name.front())));
  return image;
}

QImage DropDown() {
  QImage image = Blank(16, 16, false);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygon({QPoint(4, 6), QPoint(11, 6), QPoint(7, 10)}));
  return image;
}

// The section label's bullets: a framed navy square, and a blue diamond on a clear ground.
QImage Bullet() {
  QImage image = Blank(13, 13, false);
  QPainter p(&image);
  p.fillRect(1, 1, 11, 11, QColor(0x00, 0x00, 0x80));
  p.fillRect(4, 4, 5, 5, Qt::white);
  return image;
}

QImage Bullet2nd() {
  QImage image = Blank(16, 16, true);
  QPainter p(&image);
  p.setPen(QColor(0x20, 0x40, 0xA0));
  p.setBrush(QColor(0x40, 0x70, 0xD0));
  p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(13, 7), QPoint(8, 12), QPoint(3, 7)}));
  return image;
}

// The maker's logo; the second is shown while the pointer is over it.
QImage Logo(bool over) {
  QImage image = Blank(64, 16, true);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setBold(true);
  font.setItalic(true);
  p.setFont(font);
  p.setPen(over ? QColor(0xE0, 0x60, 0x10) : QColor(0x20, 0x40, 0x90));
  p.drawText(QRect(0, 0, 64, 16), Qt::AlignCenter, QStringLiteral("Tamrik"));
  return image;
}

QImage Draw(const String& name) {
  if (name == "BULLET") return Bullet();
  if (name == "BULLET2ND") return Bullet2nd();
  if (name == "CI") return Logo(false);
  if (name == "CIOVER") return Logo(true);
  if (name == "TRFFF") {
    QImage image = Blank(22, 12, false);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 21, 11);
    p.fillRect(3, 3, 16, 6, QColor(0xC0, 0x20, 0x20));
    return image;
  }
  if (name == "CHECKON" || name == "CHECKOFF") return CheckBox(name == "CHECKON", false);
  if (name == "XCHECKON" || name == "XCHECKOFF") return CheckBox(name == "XCHECKON", true);
  if (name.rfind("TREE", 0) == 0) return TreeLines(name);
  if (name == "DROPDOWN") return DropDown();
  if (name == "NONE") return Blank(16, 16, false);
  return Badge(name);
}

}  // namespace

const QImage& ProgramBitmap(const String& name) {
  static std::map<String, QImage> drawn;
  const auto found = drawn.find(name);
  if (found != drawn.end()) return found->second;
  return drawn.emplace(name, Draw(name)).first->second;
}

}  // namespace halvoy
