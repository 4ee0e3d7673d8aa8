/*
 * Serves fixed knowledge cards for GET /v1/card. form_value pulls the term from the form-encoded
 * query, and it is matched byte for byte against the static card list. The answer is the prebuilt
 * JSON, a 400 when the term is missing or empty, or a 404 that names the term. Before any of this
 * the route asks DemoAuth::other and returns that answer whenever it is not 404.
 */
#include "cli/demo_cards.hpp"

#include <nlohmann/json.hpp>

namespace orv::devgw {
namespace {

// Serializes a card once; demo_cards keeps the resulting string, so each request returns it
// without rebuilding it.
std::string card(const char* source, const char* definition, const char* why,
                 std::vector<std::string> followups, std::vector<std::string> tips, bool reviewed,
                 const char* tier) {
  return nlohmann::json{{"source", source},       {"definition", definition}, {"why", why},
                        {"followups", followups}, {"tips", tips},             {"reviewed", reviewed},
                        {"tier", tier}}
      .dump();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Response not_found(const std::string& term) {
  return Response::json(
      404, nlohmann::json{{"detail", {{"error", "not_found"}, {"reason", "知识库里还没有「" + term + "」这张卡片"}, {"origin", "kb"}}}}
               .dump());
}

}  // namespace

const std::vector<DemoCard>& demo_cards() {
  static const std::vector<DemoCard> cards = {
      {"RAG", card("kb", "检索增强生成：先从知识库检索相关片段，再把片段和问题一起交给大模型生成回答。",
                   "能让模型回答私有、最新的资料，并给出出处，减少胡编。",
                   {"召回率和精确率怎么权衡？", "切块大小怎么选？"},
                   {"说清检索、重排、生成三段", "提一下评测：命中率和答案忠实度"}, true, "kb")},
      {"向量数据库", card("kb", "按向量相似度（余弦、内积）存取高维向量的数据库，常用 HNSW、IVF 等近似索引。",
                      "语义检索、推荐和 RAG 的底座。", {"HNSW 的参数怎么调？"},
                      {"讲清近似最近邻的精度与速度取舍"}, true, "kb")},
      {"Transformer", card("kb", "以自注意力为核心的序列模型结构，编码器与解码器由多层注意力和前馈网络组成。",
                           "当今大模型的基础结构。", {"为什么要除以 sqrt(d_k)？", "位置编码有哪几种？"},
                           {"画出一层的结构：注意力、残差、归一化、前馈"}, true, "kb")},
      {"Kubernetes", card("kb", "容器编排系统：声明期望状态，由控制器把集群收敛到该状态。",
                          "部署、扩缩容、自愈的事实标准。", {"Deployment 和 StatefulSet 的区别？"},
                          {"从 Pod、Service、Ingress 讲起"}, true, "kb")},
      {"幂等", card("llm", "同一操作执行一次和执行多次的效果相同。",
                    "重试、消息重复投递时保证数据不出错。", {"支付接口怎么做幂等？"},
                    {"举例：唯一请求号 + 去重表"}, false, "llm")},
  };
  return cards;
}

std::string form_value(std::string_view query, std::string_view key) {
  std::size_t pos = 0;
  // The <= lets an empty last pair after a trailing '&' be examined. pos moves past each '&', and
  // the loop ends once pos passes the end.
  while (pos <= query.size()) {
    std::size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(pos, end - pos);
    std::size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) == key) {
      // The first matching key wins. A bare key without '=' gives an empty value, which
      // demo_card_response treats like an absent term. For "term=RAG&x=1" the result is "RAG".
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    pos = end + 1;
  }
  return std::string();
}

Response demo_card_response(const Request& request) {
  const std::string term = form_value(request.query, "term");
  if (term.empty()) {
    return Response::json(400, R"({"detail":{"error":"bad_request","reason":"缺少 term 参数"}})");
  }
  for (const auto& c : demo_cards()) {
    if (c.term == term) return Response::json(200, c.card_json);
  }
  return not_found(term);
}

void install_demo_cards(Server& server, const DemoAuth& auth) {
  server.route("GET", "/v1/card", [&auth](const Request& request) {
    Response guard = auth.other(request);  // 401 when a login is required and missing
    // A non-404 answer from the guard, meaning a 401, goes out unchanged in place of the card.
    if (guard.status != 404) return guard;
    return demo_card_response(request);
  });
}

}  // namespace orv::devgw
