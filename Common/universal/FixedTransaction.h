// The transaction a universal component's statement started in: the component stays with it while
// the statement is prepared or open, whatever its Transaction setting says meanwhile.
#pragma once

namespace halvoy {

class TComponent;
class TCustomDAConnection;
class TDATransaction;

class TFixedTransaction {
 public:
  TDATransaction* Get() const noexcept { return transaction_; }
  // The fixed transaction, else current(): the one the component would use now, asked only then.
  template <class Current>
  TDATransaction* Or(Current current) const {
    return transaction_ != nullptr ? transaction_ : current();
  }
  // On a connect: the component stays with the transaction it uses now.
  void Fix(TDATransaction* current) noexcept {
    if (transaction_ == nullptr) transaction_ = current;
  }
  void Release() noexcept { transaction_ = nullptr; }
  // held: whether the statement is still prepared or open.
  void ReleaseUnless(bool held) noexcept {
    if (!held) transaction_ = nullptr;
  }
  // A transaction forgotten or freed is no longer fixed.
  void Forget(const TComponent* gone) noexcept;
  // Whether taking value must close the statement first: only a connection of several
  // transactions can run it in another one.
  bool MustCloseFor(const TDATransaction* value, const TCustomDAConnection* connection) const;

 private:
  TDATransaction* transaction_ = nullptr;
};

}  // namespace halvoy
