/*
 * Checks the JSON lines the worker writes: the local ready line, the coded error lines, the local
 * result line, and the float widening used for timestamps. Ready and error lines are json Values
 * whose keys come out in sorted order. The result line is produced directly as a string, with
 * fields in declared order and floats in their shortest form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "asr/cloud_engine.hpp"
#include "asr/worker_lines.hpp"
#include "json/json.hpp"

namespace {

using namespace orv::asr;

TEST(WorkerLines, LocalReadyLine) {
  LocalReady r;
  r.load_ms = 1200.0;
  r.num_threads = 2;
  r.pid = 4242;
  r.rule2 = 0.1f;
  // Keys come out in sorted order, and rule2 is the float 0.1f widened exactly to a double, hence
  // 0.10000000149011612.
  EXPECT_EQ(orv::json::write(local_ready_line(r)),
            R"({"engine":"sherpa-onnx","load_ms":1200.0,"model":"sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20",)"
            R"("num_threads":2,"pid":4242,"ready":true,"rule2":0.10000000149011612,"version":"1.13.8"})");
  r.rule2 = 1.2f;
  // 1.2f is likewise written as its exact widened double.
  EXPECT_NE(orv::json::write(local_ready_line(r)).find(R"("rule2":1.2000000476837158)"), std::string::npos);
}

TEST(WorkerLines, ErrorLines) {
  struct Case {
    orv::json::Value line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {native_missing_line("libonnxruntime.so", "libonnxruntime.so: cannot open shared object file"),
       R"({"code":"native_missing","error":"加载 libonnxruntime.so 失败：libonnxruntime.so: cannot open shared object file（应与桌面端可执行文件放在同一目录）"})"},
      {model_missing_line({"decoder-epoch-99-avg-1.onnx", "tokens.txt"}, "/m"),
       R"({"code":"model_missing","error":"模型文件缺失：decoder-epoch-99-avg-1.onnx, tokens.txt（目录 /m）",)"
       R"("missing":["decoder-epoch-99-avg-1.onnx","tokens.txt"],"model_dir":"/m"})"},
      {model_missing_line({"tokens.txt"}, "bad\xff"),
       R"({"code":"model_missing","error":"模型文件缺失：tokens.txt（目录 bad�）","missing":["tokens.txt"],"model_dir":"bad�"})"},
      {error_line("init_failed", "OnlineRecognizer 创建失败（模型文件损坏或与引擎版本不兼容）"),
       R"({"code":"init_failed","error":"OnlineRecognizer 创建失败（模型文件损坏或与引擎版本不兼容）"})"},
      {error_line("cloud_key_missing", kCloudKeyMissingText),
       R"({"code":"cloud_key_missing","error":"没有云端识别密钥：设环境变量 DESKTOP_ASR_CLOUD_KEY（或 ALIYUN_KEY / DASHSCOPE_API_KEY）"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(orv::json::write(c.line), c.want);
}

TEST(WorkerLines, LocalResultLineKeepsDeclaredOrderAndShortFloats) {
  orv::live::RawResult r;
  r.text = "你好 \"a\"\n\x01";
  r.tokens = {"你", "好"};
  r.timestamps = {0.0f, 0.32f, 1.0f, 1e-7f};
  r.is_endpoint = true;
  r.fed_samples = 16384;
  r.seg_fed_samples = 512;
  r.decode_ms = 0.0;
  // Timestamps print in shortest float form (0.32, 1e-7), and fields keep declared rather than
  // sorted order.
  EXPECT_EQ(local_result_line(r),
            R"({"text":"你好 \"a\"\n\u0001","tokens":["你","好"],"timestamps":[0.0,0.32,1.0,1e-7],)"
            R"("is_endpoint":true,"fed_samples":16384,"seg_fed_samples":512,"decode_ms":0.0})");
  r = {};
  // NaN and infinity have no JSON form and are written as null.
  r.timestamps = {std::numeric_limits<float>::quiet_NaN()};
  r.decode_ms = std::numeric_limits<double>::infinity();
  EXPECT_EQ(local_result_line(r),
            R"({"text":"","tokens":[],"timestamps":[null],"is_endpoint":false,"fed_samples":0,"seg_fed_samples":0,"decode_ms":null})");
}

TEST(WorkerLines, WidenShortestReadsBackAsTheSameFloat) {
  // The values include the largest float, the smallest subnormal and -0.0; each must round-trip
  // and keep its sign.
  for (float f : {0.32f, 0.04f, 1.2f, 3.4028235e38f, 1e-45f, -0.0f, 123456.79f}) {
    const double d = widen_shortest(f);
    EXPECT_EQ(static_cast<float>(d), f);
    EXPECT_EQ(std::signbit(d), std::signbit(f));
  }
  // The shortest widening prints as "0.32", while a plain cast prints the float's exact value,
  // 0.3199999928474426.
  EXPECT_EQ(orv::json::write_double(widen_shortest(0.32f)), "0.32");
  EXPECT_EQ(orv::json::write_double(static_cast<double>(0.32f)), "0.3199999928474426");
}

}  // namespace
