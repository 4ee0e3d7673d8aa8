#pragma once
// Reading back what an evidence log wrote, and waiting for its writer with a deadline.

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orv::test {

inline std::string read_file(const std::filesystem::path& p) {
  std::string text;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return text;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// The file's lines; every line must end with "\n" (a missing last line end is reported).
inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::string text = read_file(p);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no line end: " << text.substr(start, 80);
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline bool ready_within(const std::shared_future<void>& f, std::chrono::seconds deadline) {
  return f.valid() && f.wait_for(deadline) == std::future_status::ready;
}

}  // namespace orv::test
