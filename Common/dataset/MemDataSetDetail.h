// The detail side of a dataset over the record store: the link that hears the master and the
// timer that delays the detail's refresh after a burst of master changes.
#pragma once

#include "platform/db/DataSource.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Dispatcher.h"
#include "platform/rtl/Method.h"

namespace halvoy {

class TMemDataSet;

class TDADetailDataLink : public TDetailDataLink {
  HALVOY_CLASS(TDADetailDataLink, TDetailDataLink)
 public:
  explicit TDADetailDataLink(TMemDataSet* detail) : detail_(detail) {}
  TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(TField* field) override;

 private:
  TMemDataSet* detail_;
};

// Ticks on the dispatcher of the thread that owns it.
class TDalTimer : public TComponent {
  HALVOY_CLASS(TDalTimer, TComponent)
 public:
  explicit TDalTimer(TComponent* owner) : TComponent(owner) {}
  void BeforeDestruction() override;
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);
  Cardinal Interval() const noexcept { return interval_; }
  void SetInterval(Cardinal value);
  TNotifyEvent OnTimer() const noexcept { return on_timer_; }
  void SetOnTimer(TNotifyEvent value);

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  void WndProc(TMessage& message);
  TMessageHandler Handler() { return MakeMethod<&TDalTimer::WndProc>(this); }

  Cardinal interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent on_timer_;
};

}  // namespace halvoy
