/*
 * Encrypts strings with AES-256-GCM under a key kept in a file of its own, and decrypts them
 * again. A protected value is kProtectedPrefix followed by the Base64 text of nonce, ciphertext
 * and tag, in that order. protect creates the key when none exists; unprotect only reads one,
 * since a new key could not open an old value. Both get the key from load_key, which keeps a cache
 * shared by all threads. The two conditional variants let empty or unmarked values through and
 * register the plain text for redaction.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.h"
#include "util/app_constants.h"
#include "util/base64.h"
#include "util/secret_redaction.h"

namespace tabrelle::platform {
namespace {

constexpr std::size_t kKeySize = 32;
// Twelve bytes is OpenSSL's default nonce length for GCM, which is why no call sets it; another
// size would need one, and would also change the stored layout.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using Key = std::array<unsigned char, kKeySize>;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

std::string errno_text(int error) {
  return std::strerror(error);
}

// Accepts only a file of exactly kKeySize bytes. O_NOFOLLOW makes the open fail when the last part
// of the path is a symbolic link.
std::expected<Key, std::string> read_key_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno_text(errno));
  Key key{};
  std::size_t got = 0;
  unsigned char extra = 0;
  for (;;) {
    // Once the key is full, one more byte is requested. A 32-byte file then returns 0 and ends the
    // loop; a 33-byte file returns 1 and is refused as too long.
    const ssize_t n =
        got < kKeySize ? ::read(fd, key.data() + got, kKeySize - got) : ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(errno_text(error));
    }
    if (n == 0) break;
    if (got >= kKeySize) {
      ::close(fd);
      return std::unexpected(std::string("the key file is longer than a key"));
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kKeySize) return std::unexpected(std::string("the key file is shorter than a key"));
  return key;
}

// Writes a fresh key beside the target and links it into place, so that two
// processes creating the key at once agree on one and nobody sees half a key.
std::expected<Key, std::string> create_key_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  ::chmod(path.parent_path().c_str(), 0700);

  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return std::unexpected(std::string("no random bytes for a key"));

  // The process id keeps two processes from writing the same temporary file; threads of one
  // process are kept apart by the mutex in load_key.
  const auto temp = path.string() + fmt::format(".{}.tmp", ::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::size_t written = 0;
  // write() may take fewer bytes than offered, so the loop continues from the count reached so
  // far.
  while (written < key.size()) {
    const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the final name exists, so a crash should not leave a key file under that name
  // with its content missing.
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) {
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(sync_error));
  }
  // link() fails when the target exists, where rename() would replace it and make values sealed
  // with the other key unreadable.
  const int linked = ::link(temp.c_str(), path.c_str());
  const int link_error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return key;
  // Another process was first: its key is read and used, and the one generated here is dropped.
  if (link_error == EEXIST) return read_key_file(path);
  return std::unexpected(errno_text(link_error));
}

// Keys are cached per file path: the path follows the environment, which
// tests change.
std::expected<Key, std::string> load_key(bool create) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, Key> cache;

  auto path = data_protection_key_path();
  if (!path) return std::unexpected(path.error());
  // Held during the file work as well, so two threads cannot both find the key missing and create
  // it.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(*path); it != cache.end()) return it->second;

  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as existing and goes to
  // read_key_file, which refuses it.
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(*path, ec));
  std::expected<Key, std::string> key =
      exists ? read_key_file(*path)
             : (create ? create_key_file(*path)
                       : std::unexpected(std::string("no data protection key exists")));
  if (!key) return std::unexpected(fmt::format("data protection key: {}", key.error()));
  // Only a successful load is cached; after a failure the next call tries the file again.
  cache.emplace(*path, *key);
  return key;
}

}  // namespace

std::expected<std::filesystem::path, std::string> data_protection_key_path() {
  auto base = config_dir();
  if (!base) return std::unexpected(base.error());
  return *base / std::string(context::kIdentifier) / "data_protection.key";
}

bool is_protected(std::string_view stored) {
  return stored.starts_with(kProtectedPrefix);
}

std::expected<std::string, std::string> protect(std::string_view plain) {
  auto key = load_key(true);
  if (!key) return std::unexpected(key.error());

  // One buffer holds all three parts. For a 5-byte text it has 12 + 5 + 16 = 33 bytes, with the
  // body at offset 12 and the tag at offset 17.
  std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  unsigned char* body = nonce + kNonceSize;
  unsigned char* tag = body + plain.size();
  // Drawn anew for each value: GCM loses its protection when a nonce repeats under one key. Equal
  // texts therefore give different stored values.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
    return std::unexpected(std::string("no random bytes for a nonce"));

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  // GCM output is as long as its input, so the body fits its slot exactly. The tag can be fetched
  // only after EncryptFinal.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &length,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
    return std::unexpected(std::string("encryption failed"));

  return std::string(kProtectedPrefix) + base64::encode(std::span<const std::uint8_t>(sealed));
}

std::expected<std::string, std::string> unprotect(std::string_view stored) {
  if (!is_protected(stored)) return std::unexpected(std::string("the value is not protected"));
  auto sealed = base64::decode(stored.substr(kProtectedPrefix.size()));
  if (!sealed) return std::unexpected(fmt::format("damaged protected value: {}", sealed.error()));
  // Keeps the subtraction for body_size from wrapping around. Exactly 28 bytes is valid and means
  // an empty text.
  if (sealed->size() < kNonceSize + kTagSize)
    return std::unexpected(std::string("damaged protected value: too short"));
  auto key = load_key(false);
  if (!key) return std::unexpected(key.error());

  const unsigned char* nonce = sealed->data();
  const unsigned char* body = nonce + kNonceSize;
  const std::size_t body_size = sealed->size() - kNonceSize - kTagSize;
  unsigned char* tag = sealed->data() + kNonceSize + body_size;
  std::string plain(body_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  int final_length = 0;
  // The tag must be set before DecryptFinal, which verifies it. DecryptUpdate has already filled
  // plain by then, so the text is returned only once that check passes.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &length, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + length, &final_length) != 1)
    return std::unexpected(std::string("the protected value cannot be decrypted"));
  return plain;
}

std::expected<std::string, std::string> protect_if_not_empty(std::string_view plain) {
  // An empty value stays empty, without a prefix, and does not cause a key to be created.
  if (plain.empty()) return std::string();
  redaction::remember_secret(plain);
  return protect(plain);
}

std::expected<std::string, std::string> unprotect_if_marked(std::string_view stored) {
  // A value without the prefix is returned unchanged; one with it must decrypt, or the error is
  // passed on.
  std::expected<std::string, std::string> plain =
      is_protected(stored) ? unprotect(stored) : std::string(stored);
  if (plain) redaction::remember_secret(*plain);
  return plain;
}

}  // namespace tabrelle::platform
