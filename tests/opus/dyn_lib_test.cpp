/*
 * Checks DynLib, the owning wrapper around a loaded shared object. Its error texts come straight
 * from the dynamic loader, symbol and function look names up, and moving or closing a DynLib
 * controls when the library leaves the process, as seen through is_loaded.
 */
#include "platform/dyn_lib.hpp"

#include <gtest/gtest.h>

#include "opus_test_util.hpp"

namespace orv::platform {
namespace {

using orv::opus::testing::is_loaded;

TEST(DynLib, MissingFileGivesTheLoaderText) {
  auto lib = DynLib::open("/nonexistent/libnothing.so");
  ASSERT_FALSE(lib.ok());
  // open fails with the loader's own message, prefixed by the path.
  EXPECT_EQ(lib.error(), "/nonexistent/libnothing.so: cannot open shared object file: No such file or directory");
}

TEST(DynLib, ResolvesSymbolsAndReportsMissingOnes) {
  auto lib = DynLib::open(SHIM_OK_PATH);
  ASSERT_TRUE(lib.ok()) << lib.error();
  auto present = lib->symbol("opus_encoder_create");
  ASSERT_TRUE(present.ok()) << present.error();
  EXPECT_NE(*present, nullptr);

  auto missing = lib->symbol("opus_no_such_function");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::string(SHIM_OK_PATH) + ": undefined symbol: opus_no_such_function");

  using LogFn = const char* (*)();
  LogFn log = nullptr;
  // function fills the pointer only on success. On failure the target keeps its old value, here
  // nullptr.
  ASSERT_TRUE(lib->function("shim_log", log).ok());
  EXPECT_NE(log, nullptr);
  LogFn untouched = nullptr;
  EXPECT_FALSE(lib->function("opus_no_such_function", untouched).ok());
  EXPECT_EQ(untouched, nullptr);
}

TEST(DynLib, UnloadsWhenTheLastOwnerGoes) {
  ASSERT_FALSE(is_loaded(SHIM_OK_PATH));
  {
    auto opened = DynLib::open(SHIM_OK_PATH);
    ASSERT_TRUE(opened.ok());
    DynLib owner = std::move(*opened);
    // After a move the source is closed and its lookups fail, while the library stays loaded
    // through the new owner.
    EXPECT_FALSE(opened->is_open());
    EXPECT_FALSE(opened->symbol("opus_encoder_create").ok());
    EXPECT_TRUE(owner.is_open());
    EXPECT_TRUE(is_loaded(SHIM_OK_PATH));

    DynLib other;
    other = std::move(owner);
    EXPECT_TRUE(other.symbol("opus_encoder_create").ok());
    // close on the last owner unloads the library at once, without waiting for scope end.
    other.close();
    EXPECT_FALSE(other.is_open());
    EXPECT_FALSE(is_loaded(SHIM_OK_PATH));
  }
  EXPECT_FALSE(is_loaded(SHIM_OK_PATH));
}

}  // namespace
}  // namespace orv::platform
