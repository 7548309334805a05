/*
 * Builds path and failure texts from strings alone, without asking the file system. The errno form
 * hands the system's description to the general form, which escapes the path but copies operation
 * and description unchanged. Neither cleans the path first.
 */
#include "files/path.h"
#include "base/ascii.h"
#include "base/control_escape.h"

#include <cstring>
#include <vector>

namespace xs {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elements;
  std::size_t leadingParents = 0;  // ".." elements a relative path can't remove
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(i, slash - i);
    i = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // Beyond the leading parents the last element is a name, which ".." removes. Otherwise a
      // relative path keeps the "..": a/../../b becomes ../b, while /../b becomes /b.
      if (elements.size() > leadingParents) {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
        ++leadingParents;
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) out.push_back('/');
  for (std::size_t k = 0; k < elements.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(elements[k]);
  }
  // Only a relative path can be empty here, as a/.. is; a rooted one has its slash.
  if (out.empty()) out.push_back('.');
  return out;
}

std::string printablePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, don't compare as negative and get
    // escaped.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out.push_back(c);
    } else {
      appendControlEscape(out, byte);
    }
  }
  return out;
}

std::string pathFailureText(std::string_view operation, std::string_view path,
                            std::string_view description) {
  std::string text(operation);
  text += ' ';
  text += printablePath(path);
  text += ": ";
  text += description;
  return text;
}

std::string systemFailureText(std::string_view operation, std::string_view path, int errnum) {
  return pathFailureText(operation, path, lowerAscii(std::strerror(errnum)));
}

}  // namespace xs
