// ticket_list_bench.cpp: our own time in tracker_tickets beyond its requests.
//
// A loopback server answers the Jira search with 100 issues (and the pull-request search with
// the same answer) at once. tracker_tickets for a bound folder is timed end to end (binding,
// query, both searches, 100 tickets read, pull-request marks, link refresh, the answer written
// as JSON), and so are the same two requests sent bare through the shared HTTP client. The two
// alternate; the median difference is our own time. Target: at most 10 ms.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/runtime.h"
#include "http/http_client.h"
#include "trackers/ticket_list.h"
#include "trackers/tracker_http.h"
#include "trackers/trackers_store.h"

using Clock = std::chrono::steady_clock;
using hk::Json;

namespace {

constexpr int kRounds = 41;

std::string search_answer() {
  Json issues = Json::array();
  for (int i = 1; i <= 100; ++i) {
    issues.push_back(
        {{"key", fmt::format("ALP-{}", i)},
         {"fields",
          {{"summary", fmt::format("Ticket number {} with a title of ordinary length", i)},
           {"status", {{"name", "In Progress"}, {"statusCategory", {{"key", "indeterminate"}}}}},
           {"issuetype", {{"name", i % 3 ? "Story" : "Bug"}}},
           {"priority", {{"name", "Medium"}}},
           {"assignee", {{"accountId", "5b10a"}, {"displayName", "Dana Dev"}}},
           {"updated", "2024-01-15T10:30:00.000+0000"},
           {"customfield_10020", {{{"state", "active"}, {"name", "Sprint 3"}}}}}}});
  }
  return hk::to_compact(Json{{"issues", issues}});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  httplib::Server server;
  std::string answer = search_answer();
  server.Post("/rest/api/3/search/jql",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "application/json"); });
  server.Get("/rest/api/3/field", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"([{"id": "customfield_10020", "schema": {"custom": "com.pyxis.greenhopper.jira:gh-sprint"}}])",
                    "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  hk::spawn_blocking([&] { server.listen_after_bind(); });
  for (auto start = Clock::now(); !server.is_running() && Clock::now() - start < std::chrono::seconds(10);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string base = fmt::format("http://127.0.0.1:{}", port);
  {
    auto state = hk::trackers::lock_trackers();
    hk::trackers::Account account;
    account.id = "jira:bench";
    account.kind = "jira";
    account.url = base;
    account.email = "dev@acme.test";
    account.me = "5b10a";
    state->file.accounts.push_back(account);
    state->token_cache["jira:bench"] = "token";
    state->file.folders["/work/project"] = hk::trackers::Folder{"jira:bench", "ALP"};
  }
  auto bare = [&] {
    std::size_t n = 0;
    for (const char* body : {R"({"jql":"a","maxResults":100,"fields":["summary"]})",
                             R"({"jql":"b","maxResults":100,"fields":["summary"]})"}) {
      hk::OutgoingRequest request;
      request.method = "POST";
      request.url = base + "/rest/api/3/search/jql";
      request.basic = std::pair{std::string("dev@acme.test"), std::string("token")};
      request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
      request.body = body;
      n += hk::send_http(request, hk::trackers::tracker_deps().http)->body.size();
    }
    return n;
  };
  auto ours = [&] {
    auto list = hk::trackers::tracker_tickets("/work/project", false, true);
    return hk::to_compact(hk::write_record(list.value())).size();
  };
  ours();  // the field list is read once per account and kept
  std::vector<double> a, b;
  std::size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto time = [&](auto&& fn, std::vector<double>& out) {
      auto start = Clock::now();
      sink += fn();
      out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    if (round % 2) {
      time(ours, a);
      time(bare, b);
    } else {
      time(bare, b);
      time(ours, a);
    }
  }
  std::printf("tracker_tickets, 100 tickets: %.2f ms; the same two requests bare: %.2f ms; our own time %.2f ms "
              "(target <= 10) [%zu]\n",
              median(a), median(b), median(a) - median(b), sink % 10);
  server.stop();
  return 0;
}
