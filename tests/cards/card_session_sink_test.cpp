/*
 * Checks that session_record_sink writes card records into the evidence log of the session held in
 * GwState, drops them while no session is stored, and that the log file ends up holding only the
 * second record as one JSON line once the session is released.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "cards/gw_card.hpp"
#include "evidence/evidence_log.hpp"
#include "ws/gw_session.hpp"

namespace orv::cards {
namespace {

TEST(CardSessionSink, RecordGoesToTheStoredSessionOnly) {
  ws::GwState state;
  CardRecordSink sink = session_record_sink(state);
  sink(json::Value{{"t", "card_lookup"}, {"term", "dropped"}});  // no session: nothing to write to

  // The pid in the name keeps parallel test runs apart, and leftovers from an earlier run are
  // removed first.
  const auto dir = std::filesystem::temp_directory_path() / ("orv-card-sink-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto log = evidence::evidence_log_open(dir, "session-1");
  ASSERT_TRUE(log.ok()) << log.error();
  const auto path = log->path;
  // The path and the finished future are taken before the log is moved into the session, since log
  // is moved-from afterwards.
  std::shared_future<void> finished = log->finished();
  {
    auto session = std::make_shared<ws::GwSession>();
    session->evidence = std::move(log).value();
    std::lock_guard lock(state.mu);
    state.session = std::move(session);
  }
  sink(json::Value{{"t", "card_lookup"}, {"term", "RAG"}});
  {
    std::lock_guard lock(state.mu);
    state.session.reset();  // the last sender goes: the writer finishes the file
  }
  // The file is only complete once the writer has finished, so the wait comes before reading; the
  // first, dropped record must be absent.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "{\"t\":\"card_lookup\",\"term\":\"RAG\"}\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orv::cards
