// The sender thread. A statement read to its end in the server's implicit transaction is ended by
// a Sync sent after its rows, a portal that suspends there by a BEGIN; neither is waited for. The
// send that wakes the sleeping server costs the caller as much as a short statement's own work,
// so these messages go out on a thread of their own: it is woken while the statement's reply is
// awaited, spins a moment for the message, and parks again. When it has not been woken, or has
// given up, or the machine has fewer than four processors, the caller writes the message itself.
#pragma once

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

class TPgSQLNet;

enum class TPgAsideSending { Auto, On, Off };

// Auto sends aside with four processors or more; On and Off are for tests.
void SetPgAsideSending(TPgAsideSending mode) noexcept;
// Messages the thread has written since the process started (tests tell its road by it).
UInt64 PgAsideSent() noexcept;

namespace pg_aside {
// The thread spins a moment for a message (it is started the first time).
void Wake() noexcept;
// Hands the net's aside message to the spinning thread; false when it is not spinning.
bool Post(TPgSQLNet& net) noexcept;
}  // namespace pg_aside

}  // namespace halvoy
