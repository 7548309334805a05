#pragma once
// libcrypto's functions that decryption uses, from the library opened when an encrypted
// workbook is first met (see base/shared_library.h): no other run maps or relocates it. In the
// portable build (XS_PORTABLE) they are linked into the tool, which can't open libraries;
// callers reach them through libcrypto() either way.

#include <openssl/evp.h>

#include <string>
#include <utility>

#include "base/failure.h"
#if !XS_PORTABLE
#include "base/shared_library.h"
#endif

namespace xs {

#define XS_LIBCRYPTO_FUNCTIONS(X) \
  X(EVP_CIPHER_CTX_free)          \
  X(EVP_CIPHER_CTX_new)           \
  X(EVP_CIPHER_CTX_set_padding)   \
  X(EVP_DecodeBlock)              \
  X(EVP_DecryptFinal_ex)          \
  X(EVP_DecryptInit_ex)           \
  X(EVP_DecryptUpdate)            \
  X(EVP_DigestFinal_ex)           \
  X(EVP_DigestInit_ex)            \
  X(EVP_DigestUpdate)             \
  X(EVP_MD_CTX_free)              \
  X(EVP_MD_CTX_new)               \
  X(EVP_MD_get_size)              \
  X(EVP_aes_128_cbc)              \
  X(EVP_aes_128_ecb)              \
  X(EVP_aes_192_cbc)              \
  X(EVP_aes_192_ecb)              \
  X(EVP_aes_256_cbc)              \
  X(EVP_aes_256_ecb)              \
  X(EVP_sha1)                     \
  X(EVP_sha256)                   \
  X(EVP_sha384)                   \
  X(EVP_sha512)

class Libcrypto {
 public:
#if XS_PORTABLE
  // The functions linked into the tool.
  [[nodiscard]] static Libcrypto linked();
#else
  // The functions from the library of that soname; "cannot load SONAME: ..." without it.
  [[nodiscard]] static Result<Libcrypto> open(const std::string& soname);
#endif

#define XS_LIBCRYPTO_MEMBER(function) decltype(&::function) function = nullptr;
  XS_LIBCRYPTO_FUNCTIONS(XS_LIBCRYPTO_MEMBER)
#undef XS_LIBCRYPTO_MEMBER

 private:
#if XS_PORTABLE
  Libcrypto() = default;
#else
  explicit Libcrypto(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
#endif
};

// The library the tool was built with, opened on the first call and kept until the tool
// ends; a failure that names it on every call when it can't be opened. Linked in, it never
// fails.
[[nodiscard]] Result<const Libcrypto*> libcrypto();

}  // namespace xs
