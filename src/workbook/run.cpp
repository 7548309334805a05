/*
 * Puts a run's failures in order: settle asks the background checks first, then the deferred
 * entry, whose record is dropped once its part is read or begin runs.
 */
#include "workbook/run.h"

#include "zip/inflate_stream.h"

namespace xs {

Failure Run::inOrder(Failure failure) {
  if (auto checked = settle(); !checked) return std::move(checked.error());
  return failure;
}

Status Run::awaitChecks() {
  if (!checks_) return {};
  auto failed = checks_->wait();
  if (!failed) return std::unexpected(failed.error());
  if (*failed) return std::unexpected((*failed)->failure);
  return {};
}

Status Run::checkDeferred() {
  if (deferredFailure_) return std::unexpected(*deferredFailure_);
  if (!deferredEntry_) return {};
  if (auto checked = checkZipEntry(*deferredEntry_); !checked) {
    // Kept so that a later settle, such as the one in inOrder, repeats this failure without
    // checking the entry again.
    deferredFailure_ = checked.error();
    return checked;
  }
  partRead(deferredPart_);
  return {};
}

Status Run::settle() {
  if (auto checked = awaitChecks(); !checked) return checked;
  return checkDeferred();
}

void Run::begin() {
  checks_.reset();
  deferredPart_.clear();
  deferredEntry_.reset();
  deferredFailure_.reset();
  lookup_.reset();
}

void Run::defer(std::string part, const ZipEntry& entry) {
  deferredPart_ = std::move(part);
  deferredEntry_ = entry;
}

void Run::partRead(std::string_view part) {
  if (part != deferredPart_) return;
  // part may be a view of deferredPart_ itself, as from checkDeferred, so it can't be used after
  // this.
  deferredPart_.clear();
  deferredEntry_.reset();
}

}  // namespace xs
