#include "PostgreSql/client/PgLargeObject.h"

#include <cstring>
#include <vector>

#include "PostgreSql/PgConsts.h"
#include "PostgreSql/client/PgSQLConnection.h"
#include "PostgreSql/protocol/PgSQLProtocol.h"
#include "platform/rtl/Exceptions.h"

namespace halvoy {

HALVOY_CLASS_IMPL(TPgSQLLargeObject, TCompressedBlob)
HALVOY_CLASS_IMPL(TPgRefCursor, TPgCursor)

namespace {

constexpr Integer kLOModeReadWrite = 0x60000;

}  // namespace

TPgSQLLargeObject::TPgSQLLargeObject(TPgSQLConnection* connection) : TCompressedBlob(false) {
  SetConnection(connection);
}

void TPgSQLLargeObject::SetConnection(TPgSQLConnection* value) noexcept {
  connection_ = value;
  connection_life_ = value == nullptr ? std::weak_ptr<const bool>() : value->LifeToken();
}

void TPgRefCursor::AssignCursor(TPgSQLConnection* connection, const String& name) {
  connection_ = connection;
  connection_life_ = connection == nullptr ? std::weak_ptr<const bool>() : connection->LifeToken();
  cursor_name_ = name;
}

TPgSQLLargeObject::~TPgSQLLargeObject() { CloseQuietly(); }

void TPgSQLLargeObject::CheckConnection() const {
  const TPgSQLConnection* connection = Connection();
  if (connection == nullptr) throw Exception(SPgLOConnectionNotDefined);
  if (!connection->GetConnected() || connection->GetProtocol() == nullptr)
    throw Exception(SPgLOConnectionNotConnected);
  if (!connection->GetInTransaction()) throw Exception(SPgLOTransactionRequired);
}

void TPgSQLLargeObject::SetOID(Cardinal value) {
  if (value == oid_) return;
  CloseObject();
  previous_oid_ = oid_;
  oid_ = value;
}

TBlob* TPgSQLLargeObject::CreateBlob() {
  auto* blob = Create<TPgSQLLargeObject>(Connection());
  blob->oid_ = oid_;
  // A copy of content not read yet reads the same server object.
  blob->content_pending_ = content_pending_;
  blob->SetIsUnicode(IsUnicode());
  return blob;
}

void TPgSQLLargeObject::SetContentPending(bool value) {
  content_pending_ = value;
  if (value) Data()->SetIsNull(false);
}

void TPgSQLLargeObject::CheckValue() {
  if (!content_pending_ || !object_cached_ || oid_ == 0) return;
  // The content read is the value as fetched, not a change: an edit's rollback data stays as it is.
  const bool rollback = Cached();
  DisableRollback();
  content_pending_ = false;
  try {
    ReadBlob();
  } catch (...) {
    content_pending_ = true;
    if (rollback) EnableRollback();
    throw;
  }
  if (rollback) EnableRollback();
}

void TPgSQLLargeObject::Clear() {
  // Inside an edit the old content is kept for a cancel, so it is read first.
  if (content_pending_ && Cached()) CheckValue();
  content_pending_ = false;
  TCompressedBlob::Clear();
}

void TPgSQLLargeObject::CloseQuietly() noexcept {
  // A descriptor of an ended transaction or a dropped session is gone already, and its number
  // may name another object's descriptor now.
  if (DescriptorValid()) {
    try {
      connection_->GetProtocol()->LOClose(descriptor_);
    } catch (...) {
      // The descriptor goes with the transaction anyway; closing must not raise.
    }
  }
  open_ = false;
  descriptor_ = 0;
}

void TPgSQLLargeObject::CloseObject() { CloseQuietly(); }

bool TPgSQLLargeObject::DescriptorValid() const noexcept {
  const TPgSQLConnection* connection = Connection();
  if (!open_ || connection == nullptr) return false;
  const TPgSQLProtocol* protocol = connection->GetProtocol();
  return protocol != nullptr && protocol == opened_on_ && protocol->IdleReports() == opened_at_;
}

void TPgSQLLargeObject::EnsureOpen() {
  if (!DescriptorValid()) OpenObject();
}

void TPgSQLLargeObject::CreateObject() {
  CheckConnection();
  CloseObject();
  oid_ = static_cast<Cardinal>(connection_->GetProtocol()->LOCreate(0));
  OpenObject();
}

void TPgSQLLargeObject::OpenObject() {
  CheckConnection();
  CloseObject();
  TPgSQLProtocol* protocol = connection_->GetProtocol();
  descriptor_ = protocol->LOOpen(static_cast<Integer>(oid_), kLOModeReadWrite);
  open_ = true;
  opened_on_ = protocol;
  opened_at_ = protocol->IdleReports();
  position_ = 0;
}

void TPgSQLLargeObject::UnlinkObject() {
  CheckConnection();
  CloseObject();
  Assert(oid_ != 0, "A large object to unlink has an identifier");
  connection_->GetProtocol()->LOUnlink(static_cast<Integer>(oid_));
  oid_ = 0;
}

Integer TPgSQLLargeObject::Seek(Integer offset, Integer origin) {
  CheckConnection();
  EnsureOpen();
  position_ = connection_->GetProtocol()->LOSeek(descriptor_, offset, origin);
  return position_;
}

Integer TPgSQLLargeObject::GetSize() {
  if (object_cached_) return TCompressedBlob::GetSize();
  if (oid_ == 0) return 0;
  return Seek(0, 2);
}

Integer TPgSQLLargeObject::Read(Integer position, Integer count, void* dest) {
  if (object_cached_) return TCompressedBlob::Read(position, count, dest);
  CheckConnection();
  EnsureOpen();
  if (position != position_) Seek(position, 0);
  // The server answers at most count bytes; a longer answer is refused by the protocol.
  const Integer read = connection_->GetProtocol()->LORead(descriptor_, static_cast<Byte*>(dest), count);
  position_ += read;
  return read;
}

void TPgSQLLargeObject::Write(Integer position, Integer count, const void* source) {
  if (object_cached_) {
    // A write changes the content as read, never an empty stand-in for it.
    CheckValue();
    TCompressedBlob::Write(position, count, source);
    return;
  }
  CheckConnection();
  if (oid_ == 0) {
    CreateObject();
  } else {
    EnsureOpen();
  }
  if (position != position_) Seek(position, 0);
  position_ += connection_->GetProtocol()->LOWrite(descriptor_, static_cast<const Byte*>(source), count);
}

void TPgSQLLargeObject::Truncate(Integer newSize) {
  if (object_cached_) CheckValue();
  TCompressedBlob::Truncate(newSize);
  if (oid_ == 0) return;
  // The object's own descriptor (opened for reading and writing) cuts it: no second descriptor is
  // left open until the transaction ends.
  CheckConnection();
  EnsureOpen();
  connection_->GetProtocol()->LOTruncate(descriptor_, newSize);
}

void TPgSQLLargeObject::Commit() {
  TCompressedBlob::Commit();
  previous_oid_ = oid_;
}

void TPgSQLLargeObject::Cancel() {
  TCompressedBlob::Cancel();
  previous_oid_ = oid_;
}

void TPgSQLLargeObject::WriteBlob() {
  Assert(object_cached_, "WriteBlob works on cached content");
  CheckConnection();
  try {
    if (oid_ == 0) {
      CreateObject();
    } else {
      EnsureOpen();
    }
    Seek(0, 0);
    TPgSQLProtocol* protocol = connection_->GetProtocol();
    const Integer pieceSize = GetPieceSize();
    for (PPieceHeader piece = GetFirstPiece(); piece != nullptr; piece = piece->Next) {
      const Byte* data = TDalBlobData::PieceData(piece);
      const Integer chunk = piece->Used > pieceSize ? pieceSize : piece->Used;
      for (Integer done = 0; done < piece->Used;) {
        const Integer count = piece->Used - done < chunk ? piece->Used - done : chunk;
        const Integer written = protocol->LOWrite(descriptor_, data + done, count);
        // A server that takes nothing would keep this loop going for ever.
        if (written <= 0) throw Exception(SPgLOWriteNothing);
        done += written;
        position_ += written;
      }
    }
  } catch (...) {
    CloseObject();
    throw;
  }
  CloseObject();
}

void TPgSQLLargeObject::ReadBlob() {
  PPieceHeader none = nullptr;
  ReadBlob(none);
}

void TPgSQLLargeObject::ReadBlob(PPieceHeader& offered) {
  Assert(offered == nullptr || offered->Owner == nullptr, "An offered piece belongs to no blob");
  CheckConnection();
  // A piece of our own not yet in the blob.
  PPieceHeader own = nullptr;
  try {
    EnsureOpen();
    Clear();
    Seek(0, 0);
    TPgSQLProtocol* protocol = connection_->GetProtocol();
    const Integer pieceSize = GetPieceSize();
    bool first = true;
    for (;;) {
      const bool theirs = first && offered != nullptr && offered->Size > 0;
      first = false;
      if (!theirs) own = AllocPiece(pieceSize);
      PPieceHeader piece = theirs ? offered : own;
      // The caller's piece takes what its capacity holds, never a piece size more.
      const Integer wanted = theirs ? piece->Size : pieceSize;
      const Integer read = protocol->LORead(descriptor_, TDalBlobData::PieceData(piece), wanted);
      if (read <= 0) break;
      piece->Used = read;
      position_ += read;
      if (theirs && read < piece->Size / 2) {
        // Mostly empty: a copy of its bytes joins the blob and the caller keeps its piece.
        own = AllocPiece(read);
        std::memcpy(TDalBlobData::PieceData(own), TDalBlobData::PieceData(piece), static_cast<size_t>(read));
        own->Used = read;
      } else if (theirs) {
        offered = nullptr;
        own = piece;
      } else if (read < piece->Size / 2) {
        CompactPiece(own);
      }
      AppendPiece(own);
      own = nullptr;
      Data()->SetIsNull(false);
      if (read < wanted) break;
    }
  } catch (...) {
    if (own != nullptr) DeletePiece(own);
    CloseObject();
    throw;
  }
  if (own != nullptr) DeletePiece(own);
  CloseObject();
}

}  // namespace halvoy
