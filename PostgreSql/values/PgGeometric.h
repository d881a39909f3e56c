// The server's built-in geometric values (point, line segment, box, path, polygon, circle, line)
// and their text forms; the binary converters fill them through the setters.
#pragma once

#include <vector>

#include "Common/base/SharedObject.h"

namespace halvoy {

class TPgGeometric : public TSharedObject {
  HALVOY_CLASS(TPgGeometric, TSharedObject)
 public:
  virtual bool IsNull() const { return is_null_; }
  virtual String GetAsString() const = 0;
  // Makes the value not null; a text that fails to read leaves the value as it was.
  virtual void SetAsString(const String&) { is_null_ = false; }
  // Copies what the source's class shares with this one; other classes copy the null flag only.
  virtual void Assign(const TPgGeometric& source) { is_null_ = source.is_null_; }

 protected:
  TPgGeometric() = default;
  bool is_null_ = true;
};

class TPgPoint : public TPgGeometric {
  HALVOY_CLASS(TPgPoint, TPgGeometric)
 public:
  TPgPoint() = default;

  Double X() const noexcept { return x_; }
  Double Y() const noexcept { return y_; }
  void SetX(Double value) noexcept {
    x_ = value;
    is_null_ = false;
  }
  void SetY(Double value) noexcept {
    y_ = value;
    is_null_ = false;
  }

  String GetAsString() const override;
  // "(x,y)" or "x,y"; EConvertError "Invalid POINT string".
  void SetAsString(const String& text) override;
  void Assign(const TPgGeometric& source) override;

 private:
  Double x_ = 0;
  Double y_ = 0;
};

// Points held by reference, written "(...)" when closed and "[...]" when open.
class TPgPointsArray : public TPgGeometric {
  HALVOY_CLASS(TPgPointsArray, TPgGeometric)
 public:
  ~TPgPointsArray() override { SetCount(0); }

  Integer Count() const noexcept { return static_cast<Integer>(points_.size()); }
  TPgPoint* Point(Integer index) const { return points_.at(static_cast<size_t>(index)); }
  // Growing appends new points; shrinking drops the points past the new count.
  void SetCount(Integer count);

  virtual bool IsClosed() const { return true; }
  virtual void SetIsClosed(bool) {}

  // True when every point is null, so also without points.
  bool IsNull() const override;
  String GetAsString() const override;
  void SetAsString(const String& text) override;
  void Assign(const TPgGeometric& source) override;

 protected:
  TPgPointsArray() = default;

 private:
  std::vector<TPgPoint*> points_;
};

class TPgLSeg : public TPgPointsArray {
  HALVOY_CLASS(TPgLSeg, TPgPointsArray)
 public:
  TPgLSeg() { SetCount(2); }
};

class TPgBox : public TPgPointsArray {
  HALVOY_CLASS(TPgBox, TPgPointsArray)
 public:
  TPgBox() { SetCount(2); }
};

class TPgPath : public TPgPointsArray {
  HALVOY_CLASS(TPgPath, TPgPointsArray)
 public:
  TPgPath() = default;
  bool IsClosed() const override { return closed_; }
  void SetIsClosed(bool value) override { closed_ = value; }

 private:
  bool closed_ = false;
};

class TPgPolygon : public TPgPointsArray {
  HALVOY_CLASS(TPgPolygon, TPgPointsArray)
 public:
  TPgPolygon() = default;
};

class TPgCircle : public TPgGeometric {
  HALVOY_CLASS(TPgCircle, TPgGeometric)
 public:
  TPgCircle();
  ~TPgCircle() override;

  TPgPoint& Center() const noexcept { return *center_; }
  Double Radius() const noexcept { return radius_; }
  void SetRadius(Double value) noexcept {
    radius_ = value;
    is_null_ = false;
  }

  // Null while its center is.
  bool IsNull() const override { return is_null_ || center_->IsNull(); }
  String GetAsString() const override;
  // "<(x,y),r>" or "((x,y),r)".
  void SetAsString(const String& text) override;
  void Assign(const TPgGeometric& source) override;

 private:
  TPgPoint* center_;
  Double radius_ = 0;
};

// The line A·x + B·y + C = 0.
class TPgLine : public TPgGeometric {
  HALVOY_CLASS(TPgLine, TPgGeometric)
 public:
  TPgLine() = default;

  Double A() const noexcept { return a_; }
  Double B() const noexcept { return b_; }
  Double C() const noexcept { return c_; }
  void SetA(Double value) noexcept {
    a_ = value;
    is_null_ = false;
  }
  void SetB(Double value) noexcept {
    b_ = value;
    is_null_ = false;
  }
  void SetC(Double value) noexcept {
    c_ = value;
    is_null_ = false;
  }

  String GetAsString() const override;
  // "{a,b,c}".
  void SetAsString(const String& text) override;
  void Assign(const TPgGeometric& source) override;

 private:
  Double a_ = 0;
  Double b_ = 0;
  Double c_ = 0;
};

// A new, null value object of a geometric data type (dtPgPoint ... dtPgCircle, dtPgLine); nullptr
// for another data type. The caller holds its one reference.
TPgGeometric* CreatePgGeometric(Word dataType);

}  // namespace halvoy
