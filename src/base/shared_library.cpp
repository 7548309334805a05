#include "base/shared_library.h"

#include <dlfcn.h>

#include <string_view>
#include <utility>

#include "base/base_failures.h"

namespace xs {

namespace {

// dlerror's text, which mostly starts with the name it was given: that name is already at the
// front of the failure.
std::string loaderText(const std::string& soname) {
  const char* error = ::dlerror();
  std::string_view text = error != nullptr ? error : "unknown error";
  if (text.starts_with(soname + ": ")) text.remove_prefix(soname.size() + 2);
  return std::string(text);
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& soname) {
  // RTLD_LOCAL: the functions are reached only through symbol(), never by name from the tool.
  // RTLD_NODELETE: the library stays mapped until the process ends, so that what it keeps in
  // its own globals (ICU's caches of converters) stays valid and reachable after the handle
  // is closed, as it would for a linked library.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return fail(base_failures::kCannotLoad + soname + ": " + loaderText(soname));
  return SharedLibrary(handle, soname);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    soname_ = std::move(other.soname_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return fail(base_failures::kCannotLoad + soname_ + ": " + base_failures::kNoSymbol + name);
  return address;
}

}  // namespace xs
