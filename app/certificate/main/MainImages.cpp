/*
 * Paints the tool bar's pictures with QPainter. ToolBarIcon asks Picture for one pixmap per size;
 * Picture prepares a transparent, scaled canvas and passes it to Draw, which chooses the shapes by
 * the image value. Later shapes cover earlier ones, so the order of the drawing calls is the
 * stacking order. The helper shapes leave their own pen and brush set on the painter, so code that
 * follows them has to set what it needs.
 */
#include "app/certificate/main/MainImages.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace halvoy {

namespace {

// Every picture is drawn on a 32 x 32 grid and scaled to the size asked for.
constexpr int kGrid = 32;

const QColor kOutline(60, 64, 72);
const QColor kPaper(252, 252, 250);
const QColor kBlue(45, 110, 190);
const QColor kLightBlue(120, 170, 230);
const QColor kGreen(40, 150, 90);
const QColor kRed(205, 50, 50);
const QColor kYellow(240, 190, 60);
const QColor kOrange(230, 130, 40);

// Widths are in grid units and shrink with the picture: 1.4 becomes 0.7 of a pixel in the 16 pixel
// size.
QPen Outline(qreal width = 1.4) { return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A sheet of paper with a folded corner and text lines.
void Sheet(QPainter& p, const QRectF& r, int lines = 3) {
  QPainterPath path;
  const qreal fold = 6;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(Outline());
  p.setBrush(kPaper);
  p.drawPath(path);
  // These two strokes are the inner edges of the folded corner; the path itself only cuts the
  // corner off.
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
  p.setPen(QPen(QColor(150, 160, 175), 1.2));
  // Lines start 9 below the top, 4.5 apart, and stop 3 short of the bottom, so lines is an upper
  // limit. The sheet of tiLoad runs from 4 to 19 and asks for two: the first lies at 13, the
  // second would lie at 17.5, past 16, and is left out.
  for (int i = 0; i < lines; ++i) {
    const qreal y = r.top() + 9 + i * 4.5;
    if (y > r.bottom() - 3) break;
    p.drawLine(QPointF(r.left() + 3.5, y), QPointF(r.right() - 3.5, y));
  }
}

void Magnifier(QPainter& p, QPointF centre, qreal radius, const QColor& glass) {
  p.setPen(QPen(kOutline, 3, Qt::SolidLine, Qt::RoundCap));
  const QPointF handle = centre + QPointF(radius * 0.75 + 5, radius * 0.75 + 5);
  p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), handle);
  p.setPen(Outline(2));
  p.setBrush(glass);
  p.drawEllipse(centre, radius, radius);
}

// The point is the middle of the figure, not its top: the head's centre lies 7 above it and the
// body ends 9 below, both times scale. At (16, 18) with scale 1.35 the figure reaches from about
// 2.5 to 30 and just fits the grid.
void Person(QPainter& p, QPointF at, qreal scale, const QColor& colour) {
  p.setPen(Outline(1.2));
  p.setBrush(colour);
  p.drawEllipse(at + QPointF(0, -7 * scale), 4.5 * scale, 4.5 * scale);
  QPainterPath body;
  body.moveTo(at + QPointF(-8 * scale, 9 * scale));
  body.cubicTo(at + QPointF(-8 * scale, -1 * scale), at + QPointF(8 * scale, -1 * scale),
               at + QPointF(8 * scale, 9 * scale));
  body.closeSubpath();
  p.drawPath(body);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
  p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  const QPointF d = to - from;
  // The two points must differ, because the direction is divided by this length.
  const qreal length = std::hypot(d.x(), d.y());
  const QPointF u = d / length;
  const QPointF n(-u.y(), u.x());
  // u points along the arrow and n across it. From (17, 16) to (27, 16) they are (1, 0) and (0,
  // 1), so the tip lies at (29, 16), 2 past the end, and the back corners at (22, 21) and (22,
  // 11).
  QPolygonF head{to + u * 2, to - u * 5 + n * 5, to - u * 5 - n * 5};
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(head);
}

// Works in grid units on a painter that is already scaled. There is no default case, so a value
// without a case of its own leaves the picture transparent.
void Draw(QPainter& p, TToolBarImage image) {
  switch (image) {
    case tiSelect: {
      Sheet(p, QRectF(9, 3, 19, 24), 4);
      Sheet(p, QRectF(4, 7, 18, 22), 4);
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      p.drawRoundedRect(QRectF(7, 10, 8, 4), 1, 1);
      break;
    }
    case tiInit: {
      Sheet(p, QRectF(5, 3, 19, 25), 0);
      p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
      // starts at 60 degrees and spans 280, which leaves a gap of 80 on the right; the arrowhead
      // sits at the starting end.
      p.drawArc(QRectF(11, 13, 14, 14), 60 * 16, 280 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawPolygon(QPolygonF{QPointF(19, 9.5), QPointF(25.5, 13.5), QPointF(18.5, 17)});
      break;
    }
    case tiLoad: {
      p.setPen(Outline());
      p.setBrush(QColor(220, 160, 40));
      QPainterPath back;
      back.moveTo(3, 8);
      back.lineTo(11, 8);
      back.lineTo(13, 11);
      back.lineTo(26, 11);
      back.lineTo(26, 26);
      back.lineTo(3, 26);
      back.closeSubpath();
      p.drawPath(back);
      // Drawn between the back and the front of the folder, so the front, which begins at 15,
      // hides the sheet's lower part and the paper seems to stick out.
      Sheet(p, QRectF(8, 4, 15, 15), 2);
      p.setPen(Outline());
      p.setBrush(kYellow);
      QPainterPath front;
      front.moveTo(3, 26);
      front.lineTo(7, 15);
      front.lineTo(30, 15);
      front.lineTo(26, 26);
      front.closeSubpath();
      p.drawPath(front);
      break;
    }
    case tiSave:
    case tiRefSave: {
      // Both save pictures share one disk; the reference one differs by its green colour and the
      // two lines on its label.
      const bool reference = image == tiRefSave;
      p.setPen(Outline());
      p.setBrush(reference ? kGreen : kBlue);
      QPainterPath disk;
      disk.moveTo(4, 4);
      disk.lineTo(24, 4);
      disk.lineTo(28, 8);
      disk.lineTo(28, 28);
      disk.lineTo(4, 28);
      disk.closeSubpath();
      p.drawPath(disk);
      p.setBrush(kPaper);
      p.drawRect(QRectF(8, 4, 15, 9));
      p.setBrush(QColor(60, 70, 90));
      p.drawRect(QRectF(18, 5.5, 3, 6));
      p.setBrush(QColor(235, 238, 242));
      p.drawRoundedRect(QRectF(8, 17, 16, 11), 1, 1);
      if (reference) {
        p.setPen(QPen(kGreen.darker(130), 1.2));
        p.drawLine(QPointF(11, 21), QPointF(21, 21));
        p.drawLine(QPointF(11, 24.5), QPointF(18, 24.5));
      }
      break;
    }
    case tiPhenom: {
      Sheet(p, QRectF(4, 3, 18, 24), 4);
      Magnifier(p, QPointF(19, 18), 6, QColor(160, 225, 190, 220));
      break;
    }
    case tiDisease: {
      Sheet(p, QRectF(4, 3, 18, 24), 0);
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawRect(QRectF(10.5, 8, 5, 14));
      p.drawRect(QRectF(6, 12.5, 14, 5));
      Magnifier(p, QPointF(21, 20), 5.5, QColor(200, 225, 250, 220));
      break;
    }
    case tiUnion: {
      p.setPen(Outline());
      p.setBrush(QColor(235, 242, 252));
      p.drawRoundedRect(QRectF(2.5, 7, 27, 19), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(kBlue);
      // Inset by 0.7, half the outline's width, so that the band does not paint over the card's
      // border.
      p.drawRect(QRectF(3.2, 7.8, 25.6, 4.5));
      Person(p, QPointF(10, 20), 0.55, kLightBlue);
      p.setPen(QPen(QColor(120, 130, 150), 1.4));
      p.drawLine(QPointF(16, 17), QPointF(26, 17));
      p.drawLine(QPointF(16, 21), QPointF(24, 21));
      break;
    }
    case tiOrderNum: {
      p.setPen(Outline());
      p.setBrush(QColor(255, 244, 214));
      p.drawRoundedRect(QRectF(3, 5, 26, 22), 3, 3);
      QFont font(QStringLiteral("DejaVu Sans"));
      // A pixel size is scaled with the grid like the shapes, while a point size would also depend
      // on the screen's resolution.
      font.setPixelSize(15);
      font.setBold(true);
      p.setFont(font);
      p.setPen(kOrange.darker(120));
      p.drawText(QRectF(3, 5, 26, 22), Qt::AlignCenter, QStringLiteral("No"));
      break;
    }
    case tiPatientInfo: {
      Person(p, QPointF(16, 18), 1.35, kLightBlue);
      break;
    }
    case tiTreatment: {
      // The capsule is drawn lying flat around (0, 0) and turned 40 degrees anticlockwise as a
      // whole. The saved state brings back the plain grid afterwards.
      p.save();
      p.translate(16, 16);
      p.rotate(-40);
      p.setPen(Outline());
      p.setBrush(kRed);
      QPainterPath left;
      left.addRoundedRect(QRectF(-12, -5.5, 12, 11), 5.5, 5.5);
      QPainterPath cut;
      cut.addRect(QRectF(0, -6, 6, 12));
      p.drawPath(left.subtracted(cut));
      p.setBrush(kPaper);
      QPainterPath right;
      right.addRoundedRect(QRectF(0, -5.5, 12, 11), 5.5, 5.5);
      QPainterPath cut2;
      cut2.addRect(QRectF(-6, -6, 6, 12));
      p.drawPath(right.subtracted(cut2));
      p.drawLine(QPointF(0, -5.5), QPointF(0, 5.5));
      p.restore();
      break;
    }
    case tiSearchPatient: {
      Sheet(p, QRectF(3, 3, 19, 24), 4);
      Person(p, QPointF(9, 22), 0.45, kLightBlue);
      Magnifier(p, QPointF(20, 17), 6, QColor(200, 225, 250, 220));
      break;
    }
    case tiRefOpen: {
      p.setPen(Outline());
      p.setBrush(kPaper);
      QPainterPath left;
      // The two pages mirror each other about the spine at x = 16, so an x of 3 on the left is 29
      // on the right. A change to one page needs its mirror in the other.
      left.moveTo(16, 9);
      left.cubicTo(12, 6, 7, 6, 3, 8);
      left.lineTo(3, 26);
      left.cubicTo(7, 24, 12, 24, 16, 27);
      left.closeSubpath();
      QPainterPath right;
      right.moveTo(16, 9);
      right.cubicTo(20, 6, 25, 6, 29, 8);
      right.lineTo(29, 26);
      right.cubicTo(25, 24, 20, 24, 16, 27);
      right.closeSubpath();
      p.drawPath(left);
      p.drawPath(right);
      p.setPen(QPen(kGreen, 1.3));
      for (int i = 0; i < 3; ++i) {
        p.drawLine(QPointF(6, 12 + i * 4), QPointF(13, 12.5 + i * 4));
        p.drawLine(QPointF(19, 12.5 + i * 4), QPointF(26, 12 + i * 4));
      }
      break;
    }
    case tiConfig: {
      p.setPen(Outline(1.2));
      p.setBrush(QColor(150, 160, 175));
      QPainterPath gear;
      const int teeth = 8;
      // Sixteen steps of 22.5 degrees alternate between radius 13 for a tooth and 10 for a gap.
      // Each step adds a flat edge reaching about 9.4 degrees to either side, and the 3.75 degrees
      // left between steps become the sloping flanks.
      for (int i = 0; i < teeth * 2; ++i) {
        const qreal angle = i * M_PI / teeth;
        const qreal radius = (i % 2 == 0) ? 13 : 10;
        const qreal spread = M_PI / teeth / 2.4;
        const QPointF a(16 + radius * std::cos(angle - spread), 16 + radius * std::sin(angle - spread));
        const QPointF b(16 + radius * std::cos(angle + spread), 16 + radius * std::sin(angle + spread));
        if (i == 0) {
          gear.moveTo(a);
        } else {
          gear.lineTo(a);
        }
        gear.lineTo(b);
      }
      gear.closeSubpath();
      QPainterPath hole;
      hole.addEllipse(QPointF(16, 16), 4.5, 4.5);
      // Cutting the hole out of the path keeps it transparent, so the tool bar shows through; a
      // painted circle would not.
      p.drawPath(gear.subtracted(hole));
      break;
    }
    case tiPrint: {
      Sheet(p, QRectF(9, 3, 14, 12), 1);
      p.setPen(Outline());
      p.setBrush(QColor(200, 205, 215));
      p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
      p.setBrush(kPaper);
      // Drawn after the printer's body so that the printed page lies in front of it, while the
      // sheet drawn first is partly hidden behind.
      p.drawRect(QRectF(8, 19, 16, 10));
      p.setPen(QPen(QColor(150, 160, 175), 1.2));
      p.drawLine(QPointF(11, 23), QPointF(21, 23));
      p.drawLine(QPointF(11, 26), QPointF(19, 26));
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      p.drawEllipse(QPointF(25, 15.5), 1.5, 1.5);
      break;
    }
    case tiClose: {
      p.setPen(Outline());
      p.setBrush(QColor(150, 110, 70));
      p.drawRect(QRectF(5, 3, 15, 26));
      p.setBrush(QColor(190, 150, 100));
      // The free edge is lower and longer than the hinge side, from 6 to 31 against 3 to 29, which
      // makes the door look open towards the viewer.
      QPolygonF door{QPointF(5, 3), QPointF(14, 6), QPointF(14, 31), QPointF(5, 29)};
      p.drawPolygon(door);
      Arrow(p, QPointF(17, 16), QPointF(27, 16), kRed);
      break;
    }
    case tiCalendar: {
      p.setPen(Outline());
      p.setBrush(kPaper);
      p.drawRoundedRect(QRectF(4, 6, 24, 22), 2, 2);
      p.setPen(Qt::NoPen);
      p.setBrush(kRed);
      p.drawRect(QRectF(4.7, 6.7, 22.6, 6));
      p.setBrush(QColor(110, 120, 135));
      // The last of the twelve day boxes ends at x = 25.5 and y = 26, inside the page that ends at
      // 28 both ways. Another row or column would run over its edge.
      for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
          p.drawRect(QRectF(7.5 + column * 5, 15 + row * 4.2, 3, 2.6));
      }
      p.setPen(Outline(2));
      p.drawLine(QPointF(10, 3.5), QPointF(10, 8.5));
      p.drawLine(QPointF(22, 3.5), QPointF(22, 8.5));
      break;
    }
  }
}

QPixmap Picture(TToolBarImage image, int size) {
  QPixmap pixmap(size, size);
  // A new pixmap has undefined contents, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The cast keeps the division from being done in whole numbers: 16 / 32 would be 0, while the
  // scale needed is 0.5.
  painter.scale(static_cast<qreal>(size) / kGrid, static_cast<qreal>(size) / kGrid);
  Draw(painter, image);
  return pixmap;
}

}  // namespace

QIcon ToolBarIcon(TToolBarImage image) {
  QIcon icon;
  // Each size is drawn afresh from the shapes and not shrunk from a larger picture, and QIcon can
  // then pick the one that suits the size asked for.
  for (const int size : {16, 24, 32}) icon.addPixmap(Picture(image, size));
  return icon;
}

}  // namespace halvoy
