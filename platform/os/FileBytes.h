// Whole-file reads and writes shared by the OS layer's readers and writers (INI files, /proc
// entries) and the suite's data files.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/RtlTypes.h"

namespace halvoy {

// An open file descriptor, closed at the end of the scope.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor();
  int Get() const { return fd_; }

 private:
  int fd_;
};

// False when the file is missing, is no plain file or cannot be read; bytes is then empty.
bool ReadFileBytes(const String& path, std::string& bytes);

// The rest of an open file, read again after an interruption. False with errno set when a read
// fails, or with errno EFBIG when it holds more than maxSize bytes; bytes is then empty.
bool ReadAllBytes(int fd, std::string& bytes, std::size_t maxSize = std::numeric_limits<std::size_t>::max());

// Writes every byte, again after an interruption or a short write; false with errno set when a
// write fails.
bool WriteAllBytes(int fd, std::string_view bytes);

// Files and folders that hold patient data (the query-error log, the program's INI file where
// patients are handed over) are their owner's alone: files 0600, folders 0700.
inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned PrivateFolderMode = 0700;

// Makes the folder, its missing parents as any folder is made and itself 0700; an existing folder
// loses its group's and others' rights. False when there is no folder there afterwards.
bool MakePrivateFolder(const String& path);

// Opens the file to append to, made 0600 when missing; an existing file loses its group's and
// others' rights. -1 with errno set when it cannot be opened.
int OpenPrivateAppend(const String& path);

// Text of zero-ended parts (a /proc command line): "a\0b\0" is {"a", "b"}; a last part without
// its zero counts too.
std::vector<std::string> SplitAtZeros(const std::string& bytes);

}  // namespace halvoy
