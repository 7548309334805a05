#pragma once
// A shared library opened at run time. The libraries that only some workbooks need (ICU for
// a part in another encoding or a sheet name beyond ASCII, libcrypto for an encrypted
// workbook) are opened by their exact soname when first needed, so that every other run
// skips mapping and relocating them. The build still finds them, and the package still
// depends on them: they keep getting the system's security updates.

#include <string>
#include <utility>

#include "base/failure.h"

namespace xs {

class SharedLibrary {
 public:
  // The library of that soname; "cannot load SONAME: why" when the dynamic loader can't.
  [[nodiscard]] static Result<SharedLibrary> open(const std::string& soname);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of a symbol; "cannot load SONAME: no symbol NAME" when it lacks it.
  [[nodiscard]] Result<void*> symbol(const char* name) const;

  // A function of the library, as a pointer of the type F that its header declares.
  template <class F>
  [[nodiscard]] Status bind(F*& function, const char* name) const {
    auto found = symbol(name);
    if (!found) return std::unexpected(found.error());
    function = reinterpret_cast<F*>(*found);
    return {};
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace xs
