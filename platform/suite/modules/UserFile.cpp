/*
 * Checks a login against the user file, whose lines carry a salt, an iteration count and a
 * PBKDF2-HMAC-SHA256 hash. Each check reads and parses the whole file anew, so an edit counts from
 * the next login. One malformed line or repeated ID refuses everybody, with the reason in Error,
 * while a wrong ID or password is refused with Error empty.
 */
#include "platform/suite/modules/UserFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/suite/SuiteFiles.h"

namespace halvoy {

namespace {

constexpr const char* kUserFile = "HLVUsers.txt";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
// Bounds the work one damaged line can ask for.
constexpr unsigned long kMaxIterations = 10'000'000;

struct TUser {
  String ID;
  String Name;
  unsigned long Iterations = 0;
  std::array<unsigned char, kSaltSize> Salt{};
  std::array<unsigned char, kHashSize> Hash{};
};

// Takes exactly two digits a byte: 32 for the salt, 64 for the hash.
template <std::size_t N>
bool FromHex(std::string_view hex, std::array<unsigned char, N>& bytes) {
  if (hex.size() != N * 2) return false;
  for (std::size_t i = 0; i < N; ++i) {
    // from_chars stops at a bad digit without an error, so "4g" would pass as 4; the check of end
    // refuses it.
    const auto [end, error] = std::from_chars(hex.data() + i * 2, hex.data() + i * 2 + 2, bytes[i], 16);
    if (error != std::errc() || end != hex.data() + i * 2 + 2) return false;
  }
  return true;
}

// The name may hold ':' itself: the ID ends at the first one, the last three fields are counted
// from the end. No field holds a control byte: a writer that parts lines at more than LF would
// read such a line as two.
std::optional<TUser> ParseUser(const String& line) {
  if (std::any_of(line.begin(), line.end(), IsControlByte)) return std::nullopt;
  const std::size_t idEnd = line.find(':');
  const std::size_t hashStart = line.rfind(':');
  if (idEnd == String::npos || hashStart == idEnd) return std::nullopt;
  // In "u1:A:B:5000:S:H" the ID ends at 2, hashStart is 13, saltStart 11 and iterationsStart 6,
  // which leaves "A:B" as the name.
  const std::size_t saltStart = line.rfind(':', hashStart - 1);
  if (saltStart == idEnd) return std::nullopt;
  const std::size_t iterationsStart = line.rfind(':', saltStart - 1);
  // Reaching idEnd here means fewer than four colons, so a field is missing.
  if (iterationsStart == String::npos || iterationsStart <= idEnd) return std::nullopt;
  TUser user;
  const std::string_view iterations(line.data() + iterationsStart + 1, saltStart - iterationsStart - 1);
  // The whole field must be digits: "5000x" parses as 5000 but leaves end short of the field's
  // end.
  const auto [end, error] =
      std::from_chars(iterations.data(), iterations.data() + iterations.size(), user.Iterations);
  if (idEnd == 0 || error != std::errc() || end != iterations.data() + iterations.size() ||
      user.Iterations == 0 || user.Iterations > kMaxIterations ||
      !FromHex(std::string_view(line).substr(saltStart + 1, hashStart - saltStart - 1), user.Salt) ||
      !FromHex(std::string_view(line).substr(hashStart + 1), user.Hash) ||
      !Utf8ToAnsiExact(line.substr(0, idEnd), user.ID) ||
      !Utf8ToAnsiExact(line.substr(idEnd + 1, iterationsStart - idEnd - 1), user.Name)) {
    return std::nullopt;
  }
  return user;
}

bool LoadUsers(std::vector<TUser>& users, String& error) {
  const String path = SuiteFilePath(kUserFile);
  std::vector<String> lines;
  if (!ReadOwnerOnlyFile(path, lines, error)) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::optional<TUser> user = ParseUser(lines[i]);
    const String where = path + ", line " + std::to_string(i + 1);
    if (!user) {
      error = where + ": not USERID:NAME:iterations:salt-hex:hash-hex";
      return false;
    }
    // IDs are compared in their CP949 form, the one CheckLogin searches by, so a login can match
    // only one entry.
    for (const TUser& known : users) {
      if (known.ID == user->ID) {
        error = where + ": user " + AnsiToUtf8(user->ID) + " is there twice";
        return false;
      }
    }
    users.push_back(std::move(*user));
  }
  return true;
}

bool PasswordMatches(const TUser& user, const String& password) {
  // The hash covers the UTF-8 form of the password, so whatever writes the user file must hash
  // UTF-8 too, not CP949.
  const String utf8 = AnsiToUtf8(password);
  std::array<unsigned char, kHashSize> hash{};
  const bool derived =
      PKCS5_PBKDF2_HMAC(utf8.data(), static_cast<int>(utf8.size()), user.Salt.data(),
                        static_cast<int>(user.Salt.size()), static_cast<int>(user.Iterations), EVP_sha256(),
                        static_cast<int>(hash.size()), hash.data()) == 1;
  // A failed derivation counts as no match. CRYPTO_memcmp takes the same time wherever the bytes
  // differ.
  const bool same = derived && CRYPTO_memcmp(hash.data(), user.Hash.data(), hash.size()) == 0;
  OPENSSL_cleanse(hash.data(), hash.size());
  return same;
}

}  // namespace

TLoginCheck CheckLogin(const String& userID, const String& password) {
  TLoginCheck check;
  std::vector<TUser> users;
  // Loading comes before the test for empty texts, so a bad file is reported even then.
  if (!LoadUsers(users, check.Error)) return check;
  if (userID.empty() || password.empty()) return check;
  const auto user =
      std::find_if(users.begin(), users.end(), [&](const TUser& known) { return known.ID == userID; });
  if (user == users.end()) {
    // An unknown ID costs the derivation a known one does, so the time of a refusal does not
    // tell which IDs exist.
    if (!users.empty()) {
      TUser unknown;
      // The first user's count stands in for the missing one. The result is dropped, so check
      // stays refused whatever comes out.
      unknown.Iterations = users.front().Iterations;
      PasswordMatches(unknown, password);
    }
    return check;
  }
  if (PasswordMatches(*user, password)) {
    check.Accepted = true;
    check.UserID = user->ID;
    check.UserName = user->Name;
  }
  return check;
}

}  // namespace halvoy
