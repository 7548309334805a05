#pragma once
// What happened to the names of a folder while a run went on: the inotify events of each name,
// or'ed together (events of the folder itself are left out).

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "files/file_descriptor.h"

namespace xs {

inline std::map<std::string, std::uint32_t> folderEventsDuring(const std::filesystem::path& folder,
                                                               const std::function<void()>& run) {
  FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  EXPECT_TRUE(watch);
  EXPECT_GE(::inotify_add_watch(watch.get(), folder.c_str(), IN_ALL_EVENTS), 0);
  run();
  std::map<std::string, std::uint32_t> events;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch.get(), buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) events[event->name] |= event->mask;
      at += sizeof(inotify_event) + event->len;
    }
  }
  return events;
}

}  // namespace xs
