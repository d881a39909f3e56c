#include "reports/pages/RpPagePicture.h"

#include <QByteArray>
#include <QDataStream>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/QtText.h"
#include "reports/pages/RpPagesConsts.h"
#include "reports/pages/RpPictureCheck.h"

namespace halvoy {

namespace {

// Draws nothing; hands the text on while the visitor wants more. Painting splits a drawn text into
// items by script (Hangul apart from Latin letters), so items that continue one another on the
// same baseline are joined back into the text that was drawn.
class TTextEngine final : public QPaintEngine {
 public:
  explicit TTextEngine(const std::function<bool(const String&)>& visit)
      : QPaintEngine(QPaintEngine::AllFeatures), visit_(visit) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override {
    Flush();
    return true;
  }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& p, const QTextItem& textItem) override {
    const bool continues =
        !pending_.isEmpty() && std::abs(p.y() - end_.y()) < kSlack && std::abs(p.x() - end_.x()) < kSlack;
    if (!continues) Flush();
    pending_ += textItem.text();
    end_ = QPointF(p.x() + textItem.width(), p.y());
  }
  Type type() const override { return QPaintEngine::User; }

  void Flush() {
    if (pending_.isEmpty()) return;
    if (more_) more_ = visit_(FromQString(pending_));
    pending_.clear();
  }

 private:
  static constexpr qreal kSlack = 1.0;
  const std::function<bool(const String&)>& visit_;
  QString pending_;
  QPointF end_;
  bool more_ = true;
};

// A screen-like device at 96 dots per inch, large enough for any page.
class TTextDevice final : public QPaintDevice {
 public:
  explicit TTextDevice(TTextEngine& engine) : engine_(engine) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight: return 100000;
      case PdmWidthMM:
      case PdmHeightMM: return 100000 * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 1 << 24;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  TTextEngine& engine_;
};

}  // namespace

void TRpPagePicture::SaveToStream(TStream& stream) const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << picture_;
  stream.WriteBuffer(bytes.constData(), static_cast<Integer>(bytes.size()));
}

void TRpPagePicture::LoadFromStream(TStream& stream) {
  // Qt reserves and replays whatever a picture declares; only checked data reaches it.
  const std::string data = ReadPagePictureData(stream);
  picture_ = QPicture();
  if (data.empty()) return;
  picture_.setData(data.data(), static_cast<uint>(data.size()));
  if (picture_.isNull()) throw EReadError(SRpBadPagePicture);
}

void TRpPagePicture::EnumText(const std::function<bool(const String& text)>& visit) const {
  if (picture_.isNull()) return;
  TTextEngine engine(visit);
  TTextDevice device(engine);
  QPainter painter(&device);
  painter.drawPicture(0, 0, picture_);
  painter.end();
  engine.Flush();
}

std::unique_ptr<TRpMetafile> TRpPagePicture::New() { return std::make_unique<TRpPagePicture>(); }

}  // namespace halvoy
