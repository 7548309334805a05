#include "crypto/libcrypto.h"

#if XS_PORTABLE
#include <openssl/crypto.h>
#endif

namespace xs {

#if XS_PORTABLE

Libcrypto Libcrypto::linked() {
  // The machine's configuration file is written for its own libcrypto, and may name modules
  // to load, which a static executable can't: the linked one reads none, and has what it was
  // built with wherever it runs.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  Libcrypto crypto;
#define XS_LIBCRYPTO_LINK(function) crypto.function = &::function;
  XS_LIBCRYPTO_FUNCTIONS(XS_LIBCRYPTO_LINK)
#undef XS_LIBCRYPTO_LINK
  return crypto;
}

Result<const Libcrypto*> libcrypto() {
  static const Libcrypto linked = Libcrypto::linked();
  return &linked;
}

#else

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

#endif

}  // namespace xs
