/*
 * Fills one table of ICU function pointers and hands out a pointer to it.
 */
#include "text/icu_library.h"

namespace xs {

#if XS_PORTABLE

IcuLibrary IcuLibrary::linked() {
  IcuLibrary icu;
#define XS_ICU_LINK(function) icu.function = &::function;
  XS_ICU_FUNCTIONS(XS_ICU_LINK)
#undef XS_ICU_LINK
  return icu;
}

Result<const IcuLibrary*> icu() {
  static const IcuLibrary linked = IcuLibrary::linked();
  return &linked;
}

#else

// Two steps, so that a name ICU's headers define as a macro is expanded before # quotes it:
// u_foldCase gives "u_foldCase_72" under ICU 72.
#define XS_ICU_STRING(name) #name
#define XS_ICU_NAME(name) XS_ICU_STRING(name)

Result<IcuLibrary> IcuLibrary::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return std::unexpected(library.error());
  IcuLibrary icu(std::move(*library));
#define XS_ICU_BIND(function) \
  if (auto bound = icu.library_.bind(icu.function, XS_ICU_NAME(function)); !bound) \
    return std::unexpected(bound.error());
  XS_ICU_FUNCTIONS(XS_ICU_BIND)
#undef XS_ICU_BIND
  return icu;
}

Result<const IcuLibrary*> icu() {
  // The static keeps a failure as well, so opening is tried once.
  static const Result<IcuLibrary> loaded = IcuLibrary::open(XS_ICU_UC_SONAME);
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

#endif

}  // namespace xs
