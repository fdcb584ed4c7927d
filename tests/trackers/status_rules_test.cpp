/*
 * Checks the plain text rules that the tracker code builds on: turning a status into open, active,
 * review or done, checking ticket keys, encoding path segments, and choosing the words of an
 * error. They are called directly with literal input, so no account, emulator or stored state is
 * involved. Most checks are table rows, and a failure prints the row's own text.
 */
#include "trackers/status_rules.h"

#include <gtest/gtest.h>

#include "trackers/ado_provider.h"
#include "trackers/jira_provider.h"
#include "trackers/tracker_requests.h"

namespace hk::trackers {
namespace {

TEST(StatusRules, NamesKeysAndStateCategoriesGiveOneCategory) {
  struct Case {
    // Selects the function under test: "name" uses the name alone and ignores key, "jira" uses
    // both, and anything else goes to ado_category.
    const char* how;
    const char* key;
    const char* name;
    const char* want;
  };
  // For Jira the keys done and new win over the name, so "In Review" with done is done;
  // indeterminate leaves the name to choose between review and active, and an empty key leaves
  // everything to the name. Azure DevOps keys are matched with case: "inprogress" is not
  // recognized, so the name "New" gives open. A name that fits no rule, such as "Blocked", counts
  // as active. "Resolved" alone means review, but "Resolved Fixed" means done.
  const Case cases[] = {
      {"name", "", "Ready for QA", "review"},
      {"name", "", "Selected for Development", "open"},
      {"name", "", "Blocked", "active"},
      {"name", "", "Resolved Fixed", "done"},
      {"name", "", "Resolved", "review"},
      {"name", "", "ÉN REVUE", "active"},
      {"name", "", "TO DO", "open"},
      {"jira", "indeterminate", "Code Review", "review"},
      {"jira", "done", "In Review", "done"},
      {"jira", "new", "Awaiting review", "open"},
      {"jira", "indeterminate", "Doing", "active"},
      {"jira", "", "Closed", "done"},
      {"ado", "Resolved", "Whatever", "review"},
      {"ado", "Removed", "Gone", "done"},
      {"ado", "Completed", "x", "done"},
      {"ado", "Proposed", "x", "open"},
      {"ado", "InProgress", "x", "active"},
      {"ado", "inprogress", "New", "open"},
      {"ado", "", "Testing", "review"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.key + " " + c.name);
    std::string how = c.how;
    std::string got = how == "name" ? category_by_name(c.name)
                      : how == "jira" ? jira_category(c.key, c.name)
                                      : ado_category(c.key, c.name);
    EXPECT_EQ(got, c.want);
  }
  // The name "Check" says nothing about a review, so that answer can only come from its entry in
  // the list, which is found only with the same case.
  std::vector<TypeState> states{{"Doing", "InProgress"}, {"Check", "Resolved"}};
  EXPECT_EQ(ado_state_category(states, "Check"), "review");
  EXPECT_EQ(ado_state_category(states, "check"), "active");  // by its name alone
}

TEST(StatusRules, KeysAreCheckedAndNormalized) {
  struct Case {
    const char* kind;
    const char* text;
    std::optional<std::string> want;
  };
  // For Azure DevOps, repeated "AB#" or "#" prefixes are removed, but only in upper case, and one
  // to ten digits must remain. A Jira key is put in upper case and needs a letter first, then one
  // hyphen followed by digits only. The key becomes part of a request path, so a slash has to be
  // refused.
  const Case cases[] = {
      {"ado", " AB#AB#42 ", "42"},   {"ado", "##7", "7"},          {"ado", "ab#7", std::nullopt},
      {"ado", "12345678901", std::nullopt}, {"ado", "1234567890", "1234567890"}, {"ado", "4 2", std::nullopt},
      {"jira", " proj_2-17 ", "PROJ_2-17"}, {"jira", "PROJ", std::nullopt}, {"jira", "-1", std::nullopt},
      {"jira", "P-", std::nullopt},  {"jira", "2P-1", std::nullopt}, {"jira", "P-1a", std::nullopt},
      {"jira", "P/../x-1", std::nullopt}, {"jira", "P-1-2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.text);
    EXPECT_EQ(normalize_ticket_key(c.kind, c.text), c.want);
  }
  // Letters outside ASCII are encoded byte by byte from UTF-8, so "ü" gives two codes, and the
  // slash is encoded so that the name stays one segment.
  EXPECT_EQ(encode_path_segment("Alpha Team/ü~._-"), "Alpha%20Team%2F%C3%BC~._-");
}

TEST(TrackerErrors, TextsForEachFailure) {
  using K = TrackerError::Kind;
  struct Case {
    TrackerError error;
    const char* kind;
    const char* want;
  };
  // For Forbidden, NotFound and Status, the server's own words are used if there are any; without
  // them the text is built from the tracker's name, and for Status also from the number.
  const Case cases[] = {
      {{K::Unauthorized, "", 0}, "Jira", "Token expired or revoked, reconnect in Settings"},
      {{K::Forbidden, "no", 403}, "Jira", "Jira refused this: no"},
      {{K::Forbidden, "", 403}, "Azure DevOps", "Azure DevOps refused this. Check the token's scopes and your permissions"},
      {{K::NotFound, "gone", 404}, "Jira", "gone"},
      {{K::NotFound, "", 404}, "Jira", "Not found in Jira"},
      {{K::Status, "", 500}, "Azure DevOps", "Azure DevOps answered 500"},
      {{K::Status, "bad", 400}, "Jira", "bad"},
      {{K::Other, "x did not answer in time", 0}, "Jira", "x did not answer in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(http_error_text(c.error, c.kind), c.want);
  }
  EXPECT_EQ(tracker_error_text(R"({"errorMessages": ["", "  ", " Issue does not exist "]})"), "Issue does not exist");
  // The first entry under "errors" is a number and gives no text, and the search does not go on to
  // "later".
  EXPECT_EQ(tracker_error_text(R"({"errors": {"a": 1, "b": "", "c": "later"}})"), "");
  EXPECT_EQ(tracker_error_text(R"({"errors": {"summary": "Summary is required"}})"), "Summary is required");
  EXPECT_EQ(tracker_error_text(R"({"message": "VS403403: no access"})"), "VS403403: no access");
  // Jira's usual refusal of a field names nothing in "errorMessages": the reason under "errors" is read.
  const std::pair<const char*, const char*> field_refusals[] = {
      {R"({"errorMessages": [], "errors": {"summary": "You must specify a summary of the issue."}})",
       "You must specify a summary of the issue."},
      {R"({"errorMessages": ["", "  ", 7], "errors": {"customfield_10020": "Sprint is closed", "x": "later"}})",
       "Sprint is closed"},
      {R"({"errorMessages": [], "errors": {}, "message": "Bad request"})", "Bad request"},
      {R"({"errorMessages": ["Issue does not exist"], "errors": {"summary": "not this"}})", "Issue does not exist"},
  };
  // The order is "errorMessages", then "errors", then "message". Blank strings and the number 7
  // are passed over, so a list without usable text counts as empty and the next place is tried.
  for (const auto& [body, want] : field_refusals) {
    SCOPED_TRACE(body);
    EXPECT_EQ(tracker_error_text(body), want);
  }
  EXPECT_EQ(tracker_error_text("not json"), "");
  EXPECT_EQ(tracker_error_text("[1]"), "");
  std::string long_text(190, 'a');
  // The gap of spaces lies where the long text is cut. The ellipsis must follow the last letter
  // directly, so the spaces before it are dropped.
  long_text += "         bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  EXPECT_EQ(tracker_error_text(R"({"message": ")" + long_text + "\"}"), std::string(190, 'a') + "\u2026");
  // User info and port are kept as part of the host; the text ends at the first slash or question
  // mark, and the scheme may be missing.
  EXPECT_EQ(url_host("https://u:p@host.test:8443/a/b?c=d#e"), "u:p@host.test:8443");
  EXPECT_EQ(url_host("host.test?x"), "host.test");
}

}  // namespace
}  // namespace hk::trackers
