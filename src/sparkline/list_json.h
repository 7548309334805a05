#pragma once
// The listing as one JSON document on one line, for scripts (--list --json):
//   {"workbook":PATH,"sheets":[{"name":NAME,"kind":KIND,"groups":[{"type":TYPE,
//    "sparklines":[{"target":T,"range":R,"problems":[{"code":CODE,"text":TEXT}]}]}]}]}
// KIND is "worksheet", "chart sheet", "dialog sheet" or "macro sheet" (only a worksheet has
// groups); TYPE "line", "column" or "stacked"; CODE a problem's stable snake_case code, TEXT
// what the text listing prints for it. A failure is one line too:
//   {"workbook":PATH,"failure":TEXT}
// Strings are written by appendJsonString: valid JSON whatever the bytes.

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "sparkline/list.h"

namespace xs {

std::string listingJson(std::string_view path, const std::vector<ListedSheet>& sheets);

std::string listingFailureJson(std::string_view path, const Failure& failure);

}  // namespace xs
