#include "evidence/buffered_file.hpp"

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orv::evidence {
namespace {

// /dev/full refuses every write with ENOSPC.
TEST(BufferedFile, FailedFlushKeepsBytesAndALaterOverflowFails) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  BufferedFile out(fd, 16);
  EXPECT_TRUE(out.write_all("abc"));  // fits: only buffered
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(out.buffered(), 3u);
  EXPECT_FALSE(out.write_all(std::string(20, 'x')));  // must reach the file
  ::close(fd);
}

}  // namespace
}  // namespace orv::evidence
