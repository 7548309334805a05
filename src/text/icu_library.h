#pragma once
// ICU's functions, from libicuuc opened when first needed (see base/shared_library.h), or, in
// the portable build (XS_PORTABLE), linked into the tool, which can't open libraries. Its
// headers rename each function after the library's version (u_foldCase is u_foldCase_72 in
// ICU 72); the members and the names looked up are renamed alike, so they match the build's
// library. ICU's header-only macros (U8_NEXT, U8_FWD_1) need none of this. Callers reach the
// functions through icu() either way.

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include <string>
#include <utility>

#include "base/failure.h"
#if !XS_PORTABLE
#include "base/shared_library.h"
#endif

namespace xs {

#define XS_ICU_FUNCTIONS(X) \
  X(u_errorName)            \
  X(u_foldCase)             \
  X(u_isalpha)              \
  X(u_isprint)              \
  X(ucnv_cbToUWriteUChars)  \
  X(ucnv_close)             \
  X(ucnv_fromUnicode)       \
  X(ucnv_open)              \
  X(ucnv_setToUCallBack)    \
  X(ucnv_toUnicode)

class IcuLibrary {
 public:
#if XS_PORTABLE
  // The functions linked into the tool.
  [[nodiscard]] static IcuLibrary linked();
#else
  // The functions from the library of that soname; "cannot load SONAME: ..." without it.
  [[nodiscard]] static Result<IcuLibrary> open(const std::string& soname);
#endif

#define XS_ICU_MEMBER(function) decltype(&::function) function = nullptr;
  XS_ICU_FUNCTIONS(XS_ICU_MEMBER)
#undef XS_ICU_MEMBER

 private:
#if XS_PORTABLE
  IcuLibrary() = default;
#else
  explicit IcuLibrary(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
#endif
};

// The library the tool was built with, opened on the first call and kept until the tool
// ends; a failure that names it on every call when it can't be opened. Linked in, it never
// fails.
[[nodiscard]] Result<const IcuLibrary*> icu();

}  // namespace xs
