/*
 * Tests the parser that turns one page message text into an invoke, window or ready message, and
 * the builders that turn replies and events into the JSON texts queued for the page and join them
 * into one array. parse_page_message yields nothing for any text that is not a single object of a
 * known shape. The builders keep reply values and event payloads as strings, so the page gets
 * those bytes back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.hpp"
#include "platform/linux/page_message.hpp"

namespace orv::platform {
namespace {

// Arguments are kept as JSON text and compared after reparsing, so nested arrays, fractions and
// non-ASCII text must survive the round trip.
TEST(PageMessage, ParsesInvokeWithArgs) {
  auto msg = parse_page_message(
      R"({"kind":"invoke","id":7,"cmd":"auth_login","args":{"username":"张三","n":1.5,"list":[1,2]}})");
  ASSERT_TRUE(msg);
  auto* inv = std::get_if<InvokeMessage>(&*msg);
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(inv->id, 7u);
  EXPECT_EQ(inv->command, "auth_login");
  auto args = json::parse(inv->args_json);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, json::parse(R"({"username":"张三","n":1.5,"list":[1,2]})").value());
}

TEST(PageMessage, MissingArgsAreAnEmptyObject) {
  // An invoke without args carries the text {}, so handlers always receive an object.
  auto msg = parse_page_message(R"({"kind":"invoke","id":1,"cmd":"auth_status"})");
  ASSERT_TRUE(msg);
  EXPECT_EQ(std::get<InvokeMessage>(*msg).args_json, "{}");
}

TEST(PageMessage, ParsesWindowAndReady) {
  auto win = parse_page_message(R"({"kind":"window","id":3,"op":"isMaximized"})");
  ASSERT_TRUE(win);
  EXPECT_EQ(std::get<WindowMessage>(*win).id, 3u);
  EXPECT_EQ(std::get<WindowMessage>(*win).op, "isMaximized");
  auto ready = parse_page_message(R"({"kind":"ready"})");
  ASSERT_TRUE(ready);
  EXPECT_TRUE(std::holds_alternative<ReadyMessage>(*ready));
}

// Rejected inputs include: non-JSON, top-level non-objects including a string that holds an
// object, unknown or non-string kinds, and ids that are missing, strings, negative or fractional.
// 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, and it is rejected too. So are
// empty or non-string cmd and op, trailing text and a 100000-deep bracket run.
TEST(PageMessage, RejectsOtherShapes) {
  const std::vector<std::string> bad = {
      "",
      "not json",
      "42",
      R"("{\"kind\":\"ready\"}")",
      "[]",
      "{}",
      R"({"kind":5})",
      R"({"kind":"other","id":1})",
      R"({"kind":"invoke","cmd":"auth_status"})",
      R"({"kind":"invoke","id":"1","cmd":"auth_status"})",
      R"({"kind":"invoke","id":-1,"cmd":"auth_status"})",
      R"({"kind":"invoke","id":1.5,"cmd":"auth_status"})",
      R"({"kind":"invoke","id":9007199254740993,"cmd":"auth_status"})",
      R"({"kind":"invoke","id":1,"cmd":""})",
      R"({"kind":"invoke","id":1,"cmd":7})",
      R"({"kind":"window","id":1})",
      R"({"kind":"window","id":1,"op":true})",
      R"({"kind":"invoke","id":1,"cmd":"a"} trailing)",
      std::string(100000, '['),
  };
  // substr(0, 80) keeps failure output short for the long input.
  for (const auto& text : bad) EXPECT_FALSE(parse_page_message(text)) << text.substr(0, 80);
}

// Names are case-sensitive and limited to these five operations: minimize round-trips, while
// Minimize and setTitle map to nothing.
TEST(PageMessage, WindowOpNamesRoundTrip) {
  for (auto op : {WindowOp::Minimize, WindowOp::ToggleMaximize, WindowOp::Close,
                  WindowOp::StartDragging, WindowOp::IsMaximized}) {
    EXPECT_EQ(window_op_from_name(window_op_name(op)), op);
  }
  EXPECT_FALSE(window_op_from_name("setTitle"));
  EXPECT_FALSE(window_op_from_name("Minimize"));
}

TEST(PageMessage, ReplyValueTravelsAsText) {
  // Whatever the reply holds, the item keeps its shape and the value comes back byte for byte.
  const std::string value = R"({"reason":"\"]}</script>","n":1})";
  auto item = json::parse(reply_item(12, Reply{false, value}));
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["kind"], "reply");
  EXPECT_EQ((*item)["id"], 12);
  EXPECT_EQ((*item)["ok"], false);
  ASSERT_TRUE((*item)["value"].is_string());
  EXPECT_EQ((*item)["value"].get<std::string>(), value);
  // Exactly four keys: kind, id, ok and value.
  EXPECT_EQ(item->size(), 4u);
}

TEST(PageMessage, EmptyReplyIsNull) {
  // An empty reply value becomes the text null, still stored as a string, so parsing the value
  // gives JSON null.
  auto item = json::parse(reply_item(1, Reply{true, ""}));
  ASSERT_TRUE(item);
  EXPECT_EQ((*item)["value"], "null");
}

TEST(PageMessage, EventItemAndBatch) {
  // Items are already JSON texts. batch_text joins them into one array, and an empty list gives
  // [].
  std::vector<std::string> items = {event_item("gw://status", R"({"s":"已连接"})"),
                                    reply_item(2, Reply{true, "[1]"})};
  auto batch = json::parse(batch_text(items));
  ASSERT_TRUE(batch);
  ASSERT_TRUE(batch->is_array());
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0]["kind"], "event");
  EXPECT_EQ((*batch)[0]["event"], "gw://status");
  EXPECT_EQ((*batch)[0]["payload"], R"({"s":"已连接"})");
  EXPECT_EQ((*batch)[1]["id"], 2);
  EXPECT_EQ(batch_text({}), "[]");
}

}  // namespace
}  // namespace orv::platform
