#include "zip/deflate_splice.h"

namespace xs {

Result<std::optional<DeflateSplice>> planDeflateSplice(const DeflateSpliceInput&) {
  return std::optional<DeflateSplice>();
}

Status DeflateSplice::writeTo(const Sink&) const { return fail("zip: no splice"); }

}  // namespace xs
