/*
 * Checks how the engine and model are chosen from a MapEnv, and which model files
 * model_dir_missing_files reports.
 */
#include "asr/engine_choice.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evidence/temp_dir.hpp"

namespace orv::asr {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Copied into std::string so Case can hold them and EXPECT_EQ compares text.
const std::string kLocal(kLocalModelName);
const std::string kCloudDefault(kDefaultCloudModelName);

TEST(EngineChoice, EngineAndModelName) {
  struct Case {
    std::optional<std::string> engine;
    std::optional<std::string> cloud_model;
    bool cloud;
    std::string model;
  };
  // By these cases the engine value is trimmed and compared without case, and only an exact
  // "cloud" selects the cloud. A blank or unset cloud model gives the default, while a set one is
  // returned untrimmed. The local engine always yields the local name.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, kLocal},
      {"cloud", std::nullopt, true, kCloudDefault},
      {" Cloud ", std::nullopt, true, kCloudDefault},
      {"\tCLOUD\n", std::nullopt, true, kCloudDefault},
      {"\xE3\x80\x80" "cloud", std::nullopt, true, kCloudDefault},
      {"clouds", std::nullopt, false, kLocal},
      {"cloud-x", std::nullopt, false, kLocal},
      {"local", std::nullopt, false, kLocal},
      {"", std::nullopt, false, kLocal},
      {"cl\xFF" "oud", std::nullopt, false, kLocal},
      {"cloud", "   ", true, kCloudDefault},
      {"cloud", "", true, kCloudDefault},
      {"cloud", " paraformer-realtime-v2 ", true, " paraformer-realtime-v2 "},  // as set
      {"cloud", "\xFF\xFE", true, kCloudDefault},  // not text: as if unset
      {"local", "paraformer-realtime-v2", false, kLocal},
      {std::nullopt, "paraformer-realtime-v2", false, kLocal},
  };
  for (const Case& c : cases) {
    // Labels each failure with its engine and model pair, showing "(unset)" for an absent
    // variable.
    SCOPED_TRACE(c.engine.value_or("(unset)") + " / " + c.cloud_model.value_or("(unset)"));
    // A fresh environment per case, so no variable carries over from the previous row.
    platform::MapEnv env;
    if (c.engine) env.set("DESKTOP_ASR_ENGINE", *c.engine);
    if (c.cloud_model) env.set("DESKTOP_ASR_CLOUD_MODEL", *c.cloud_model);
    EXPECT_EQ(asr_engine_is_cloud(env), c.cloud);
    EXPECT_EQ(asr_model_name(env), c.model);
  }
}

TEST(ModelDir, ReportsFilesThatAreNotRegularInOrder) {
  const Names all = {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.onnx",
                     "joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"};
  auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };

  test::TempDir tmp;
  const fs::path dir = tmp.path() / "model";
  // A missing directory reports all four names rather than failing.
  EXPECT_EQ(model_dir_missing_files(dir), all);  // no directory at all
  fs::create_directory(dir);
  EXPECT_EQ(model_dir_missing_files(dir), all);

  for (const auto& name : all) touch(dir / name);
  EXPECT_EQ(model_dir_missing_files(dir), Names{});

  fs::remove(dir / "tokens.txt");
  // A directory under a file's name counts as missing, because only regular files pass.
  fs::create_directory(dir / "tokens.txt");
  EXPECT_EQ(model_dir_missing_files(dir), Names{"tokens.txt"});

  // Links are followed: one to a regular file counts, a dangling one does not.
  fs::remove(dir / "encoder-epoch-99-avg-1.int8.onnx");
  touch(tmp.path() / "real-encoder");
  fs::create_symlink(tmp.path() / "real-encoder", dir / "encoder-epoch-99-avg-1.int8.onnx");
  fs::remove(dir / "joiner-epoch-99-avg-1.int8.onnx");
  fs::create_symlink(tmp.path() / "missing", dir / "joiner-epoch-99-avg-1.int8.onnx");
  // The result follows the order of `all`, not the order of removal, so joiner comes before
  // tokens.
  EXPECT_EQ(model_dir_missing_files(dir), (Names{"joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"}));
}

}  // namespace
}  // namespace orv::asr
