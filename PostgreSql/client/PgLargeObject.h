// Large objects as blobs (cached: the content moves to and from the server whole; uncached: every
// read and write goes to the server at the current position) and ref cursors.
#pragma once

#include <memory>

#include "Common/store/Blob.h"
#include "PostgreSql/client/PgSQLInfo.h"

namespace halvoy {

class TPgSQLConnection;
class TPgSQLProtocol;

class TPgSQLLargeObject : public TCompressedBlob {
  HALVOY_CLASS(TPgSQLLargeObject, TCompressedBlob)
 public:
  explicit TPgSQLLargeObject(TPgSQLConnection* connection = nullptr);
  ~TPgSQLLargeObject() override;

  // Null once the connection is destroyed: the object outlives it safely and says it has none.
  TPgSQLConnection* Connection() const noexcept { return connection_life_.expired() ? nullptr : connection_; }
  void SetConnection(TPgSQLConnection* value) noexcept;
  // 0: no server object yet.
  Cardinal OID() const noexcept { return oid_; }
  // Another identifier closes the open descriptor and remembers the old one.
  void SetOID(Cardinal value);
  Cardinal PreviousOID() const noexcept { return previous_oid_; }
  void SavePreviousOID() noexcept { previous_oid_ = oid_; }
  bool IsOIDChanged() const noexcept { return oid_ != previous_oid_; }
  Integer LODescriptor() const noexcept { return descriptor_; }
  bool OpenOnServer() const noexcept { return open_; }
  Integer Position() const noexcept { return position_; }
  // Cached (the default): reads and writes work on the blob's own content.
  bool ObjectCached() const noexcept { return object_cached_; }
  void SetCached(bool value) noexcept { object_cached_ = value; }
  // Cached content not read yet: the server object's content is read when first used (which
  // needs a transaction then), and kept afterwards. Until then the value is not null.
  bool ContentPending() const noexcept { return content_pending_; }
  void SetContentPending(bool value);

  void Disconnect() override { CloseObject(); }
  TBlob* CreateBlob() override;
  void CheckValue() override;
  void Clear() override;
  Integer GetSize() override;
  // Never raises.
  void CloseObject() override;
  Integer Read(Integer position, Integer count, void* dest) override;
  void Write(Integer position, Integer count, const void* source) override;
  void Truncate(Integer newSize) override;
  void Commit() override;
  void Cancel() override;

  void CreateObject();
  void OpenObject();
  void UnlinkObject();
  // origin 0 from the start, 1 from the current position, 2 from the end; the new position.
  Integer Seek(Integer offset, Integer origin);
  // The cached content to the server object (created when missing), then closed.
  void WriteBlob();
  // The server object's content into the cached content, then closed.
  void ReadBlob();
  // The same with a piece the caller offers for the first block, filled up to its capacity: taken
  // into the blob when at least half full (the caller's reference becomes null), else copied and
  // left to the caller. The piece must belong to no blob.
  void ReadBlob(PPieceHeader& offered);
  // "Connection is not defined", "Connection is not connected", "Active transaction is required
  // for operations with large objects".
  void CheckConnection() const;

 private:
  void CloseQuietly() noexcept;
  // Open, by this session, in the transaction it was opened in.
  bool DescriptorValid() const noexcept;
  void EnsureOpen();

  // Not owned; valid while connection_life_ has not expired.
  TPgSQLConnection* connection_ = nullptr;
  std::weak_ptr<const bool> connection_life_;
  Cardinal oid_ = 0;
  Cardinal previous_oid_ = 0;
  Integer descriptor_ = 0;
  const TPgSQLProtocol* opened_on_ = nullptr;
  Cardinal opened_at_ = 0;
  bool open_ = false;
  Integer position_ = 0;
  bool object_cached_ = true;
  bool content_pending_ = false;
};

// Lets an object answer to another session for a scope (the session a statement or its rows
// use), then to its own connection again.
class TLargeObjectSession {
 public:
  TLargeObjectSession(TPgSQLLargeObject& object, TPgSQLConnection* on)
      : object_(object), own_(object.Connection()) {
    object.SetConnection(on);
  }
  ~TLargeObjectSession() { object_.SetConnection(own_); }
  TLargeObjectSession(const TLargeObjectSession&) = delete;
  TLargeObjectSession& operator=(const TLargeObjectSession&) = delete;

 private:
  TPgSQLLargeObject& object_;
  TPgSQLConnection* own_;
};

// The name of a cursor a server function opened, and the connection it is open on; a cursor of
// the provider, so a command can take it as the one it fetches from.
class TPgRefCursor : public TPgCursor {
  HALVOY_CLASS(TPgRefCursor, TPgCursor)
 public:
  TPgRefCursor() = default;

  // Null once the connection is destroyed: the cursor outlives it safely and says it has none.
  TPgSQLConnection* Connection() const noexcept { return connection_life_.expired() ? nullptr : connection_; }
  // The cursor was open on a connection that has since been destroyed (and its cursor with it).
  bool ConnectionGone() const noexcept { return connection_ != nullptr && connection_life_.expired(); }
  const String& CursorName() const noexcept { return cursor_name_; }
  void SetCursorName(const String& value) { cursor_name_ = value; }
  void AssignCursor(TPgSQLConnection* connection, const String& name);
  bool CanFetch() override { return !cursor_name_.empty(); }

 private:
  // Not owned; valid while connection_life_ has not expired.
  TPgSQLConnection* connection_ = nullptr;
  std::weak_ptr<const bool> connection_life_;
  String cursor_name_;
};

}  // namespace halvoy
