/*
 * Holds a statement to its starting transaction: Forget drops the pointer by comparing addresses,
 * and MustCloseFor answers false when nothing is fixed, value is the same transaction or no
 * connection is given.
 */
#include "Common/universal/FixedTransaction.h"

#include "Common/components/DATransaction.h"
#include "Common/components/DBAccess.h"

namespace halvoy {

void TFixedTransaction::Forget(const TComponent* gone) noexcept {
  if (transaction_ != nullptr && static_cast<const TComponent*>(transaction_) == gone) transaction_ = nullptr;
}

bool TFixedTransaction::MustCloseFor(const TDATransaction* value,
                                     const TCustomDAConnection* connection) const {
  return transaction_ != nullptr && transaction_ != value && connection != nullptr &&
         connection->IsMultipleTransactionsSupported();
}

}  // namespace halvoy
