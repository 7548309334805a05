// The portable build only: what a static executable has in place of the functions that would
// load shared libraries at run time. libcrypto's module loading (dlopen) and its socket
// addresses (getaddrinfo, gethostbyname) are linked in with the rest of it, though the tool
// never calls them; a static glibc would have them load its name-service and loader libraries
// of the very version it was built with, which the machine running the tool need not have.
// The link (src/CMakeLists.txt) sends each call to the function of the same name here, which
// fails as the function documents failing.
//
// And the start of a static executable registers its exception-handling frames with the
// unwinder, which then sorts every frame of the executable at once, ICU's and libcrypto's
// included: about 1.9 million instructions on x86_64, more than a run on a small workbook
// takes for its own work. Linked with --eh-frame-hdr, the executable has the sorted table the
// unwinder looks frames up in otherwise (through dl_iterate_phdr, as in a dynamic
// executable): the registration is left out, and so is its undoing at exit.

#include <dlfcn.h>
#include <netdb.h>

extern "C" {

void __wrap___register_frame_info(const void*, void*) {}

void* __wrap___deregister_frame_info(const void*) { return nullptr; }

void* __wrap_dlopen(const char*, int) { return nullptr; }

char* __wrap_dlerror() {
  static char text[] = "a static executable cannot load shared libraries";
  return text;
}

int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
  *result = nullptr;
  return EAI_FAIL;
}

hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

}  // extern "C"
