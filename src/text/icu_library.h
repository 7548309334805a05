#pragma once
// ICU's functions, from libicuuc opened when first needed (see base/shared_library.h). Its
// headers rename each function after the library's version (u_foldCase is u_foldCase_72 in
// ICU 72); the members and the names looked up are renamed alike, so they match the build's
// library. ICU's header-only macros (U8_NEXT, U8_FWD_1) need none of this.

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include <string>
#include <utility>

#include "base/failure.h"
#include "base/shared_library.h"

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
  // The functions from the library of that soname; "cannot load SONAME: ..." without it.
  [[nodiscard]] static Result<IcuLibrary> open(const std::string& soname);

#define XS_ICU_MEMBER(function) decltype(&::function) function = nullptr;
  XS_ICU_FUNCTIONS(XS_ICU_MEMBER)
#undef XS_ICU_MEMBER

 private:
  explicit IcuLibrary(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
};

// The library the tool was built with, opened on the first call and kept until the tool
// ends; a failure that names it on every call when it can't be opened.
[[nodiscard]] Result<const IcuLibrary*> icu();

}  // namespace xs
