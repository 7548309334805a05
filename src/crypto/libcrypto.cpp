#include "crypto/libcrypto.h"

namespace xs {

Result<Libcrypto> Libcrypto::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return std::unexpected(library.error());
  Libcrypto crypto(std::move(*library));
#define XS_LIBCRYPTO_BIND(function) \
  if (auto bound = crypto.library_.bind(crypto.function, #function); !bound) \
    return std::unexpected(bound.error());
  XS_LIBCRYPTO_FUNCTIONS(XS_LIBCRYPTO_BIND)
#undef XS_LIBCRYPTO_BIND
  return crypto;
}

Result<const Libcrypto*> libcrypto() {
  static const Result<Libcrypto> loaded = Libcrypto::open(XS_LIBCRYPTO_SONAME);
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace xs
