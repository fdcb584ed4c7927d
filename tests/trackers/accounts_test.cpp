/*
 * Tests connecting, testing, refreshing and disconnecting tracker accounts, and listing the
 * statuses of an item, for Jira and Azure DevOps. A TrackerWorld gives a test an emulated server
 * that records requests, a fake keyring and a home folder. A test swaps one of the server's
 * answers or makes the keyring fail, calls a tracker function, then compares the sentence, the
 * requests, the saved file and the shared state. That state is reached through lock_trackers for
 * one statement or a short block, so it is not held while an account function runs.
 */
#include "trackers/accounts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "trackers/tracker_world.h"
#include "support/log_capture.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;
using hk::testing::basic_auth;
using hk::testing::TrackerWorld;

// Log and files are searched for this text, so it must not turn up by chance in other test data.
constexpr const char* kJiraToken = "jira-token-1";
constexpr const char* kAdoToken = "ado-token-12";

std::expected<TrackersView, std::string> connect_jira(const std::string& site = "acme.atlassian.net") {
  return tracker_connect("jira", site, "dev@acme.test", kJiraToken);
}

// Azure DevOps needs no email; the empty one becomes the empty user name of basic authentication.
std::expected<TrackersView, std::string> connect_ado(const std::string& site = "https://dev.azure.com/acme") {
  return tracker_connect("ado", site, "", kAdoToken);
}

// Bad input must be turned down before the network, the keyring or the file is touched. Rows that
// break several rules show the order of the checks: kind, then site, then email and token.
TEST(TrackerConnect, ChecksEachInputInOrderBeforeAnyRequest) {
  TrackerWorld w;
  struct Case {
    const char* kind;
    const char* site;
    const char* email;
    const char* token;
    const char* text;
  };
  // The rows below keep pointers into these two strings, so the strings must outlive the table.
  const std::string jira_site = "Use your Jira site, like your-team.atlassian.net";
  const std::string ado_site = "Use your organization URL, like https://dev.azure.com/acme";
  // The kind is matched without trimming or changing case, and the sentence repeats it as typed,
  // hence the two spaces before jira. A Jira site needs exactly one label in front of
  // atlassian.net, so none, two, or a longer host that merely contains the name are refused. A
  // token is measured after trimming: 7 characters between spaces are too few.
  const Case cases[] = {
      {"Jira", "acme.atlassian.net", "a@b", "12345678", "Unknown tracker Jira"},
      {" jira", "nonsense", "", "", "Unknown tracker  jira"},
      {"jira", "http://acme.atlassian.net", "a@b", "12345678", jira_site.c_str()},
      {"jira", "acme", "a@b", "12345678", jira_site.c_str()},
      {"jira", "a.b.atlassian.net", "a@b", "12345678", jira_site.c_str()},
      {"jira", "atlassian.net", "a@b", "12345678", jira_site.c_str()},
      {"jira", "acme.atlassian.net.evil.test", "a@b", "12345678", jira_site.c_str()},
      {"jira", "bad site", "", "", jira_site.c_str()},  // the site is checked before the e-mail
      {"jira", "acme.atlassian.net", "@acme.test", "12345678", "Enter your Atlassian email and an API token"},
      {"jira", "acme.atlassian.net", "dev.acme.test", "12345678", "Enter your Atlassian email and an API token"},
      {"jira", "acme.atlassian.net", "dev@acme.test", "  1234567  ", "Enter your Atlassian email and an API token"},
      {"ado", "acme", "", "12345678", ado_site.c_str()},
      {"ado", "http://dev.azure.com/acme", "", "12345678", ado_site.c_str()},
      {"ado", "ftp://acme.visualstudio.com", "", "12345678", ado_site.c_str()},
      {"ado", "dev.azure.com", "", "12345678", ado_site.c_str()},
      {"ado", "visualstudio.com", "", "12345678", ado_site.c_str()},
      {"ado", "https://dev.azure.com//acme", "", "12345678", ado_site.c_str()},
      {"ado", "https://dev.azure.com?org=acme", "", "12345678", ado_site.c_str()},
      {"ado", "https://user@dev.azure.com/acme", "", "12345678", ado_site.c_str()},
      {"ado", "https://dev.azure.com/ac me", "", "12345678", ado_site.c_str()},
      {"ado", "https://a.b.visualstudio.com", "", "12345678", ado_site.c_str()},
      {"ado", "https://dev.azure.com/", "", "12345678", ado_site.c_str()},
      {"ado", "nope", "", "", ado_site.c_str()},  // the address is checked before the token
      {"ado", "https://dev.azure.com/acme", "", " 1234567 ",
       "Paste a personal access token with Work Items (Read & write)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.site);
    auto result = tracker_connect(c.kind, c.site, c.email, c.token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
  }
  // One world serves all rows, so a single look after the loop covers them together.
  EXPECT_TRUE(w.emu.requests().empty());
  EXPECT_FALSE(fs::exists(w.dir / "trackers.json"));
  EXPECT_EQ(w.calls_starting("secret set"), 0u);
}

// Follows one successful connect from the typed input to the places where it leaves a trace:
// requests, view, log, keyring, memory and file.
TEST(TrackerConnect, JiraAsksWhoAndWhichProjectsThenKeepsTheTokenInTheKeyring) {
  TrackerWorld w;
  hk::testing::capture_log();
  // Spaces, capitals, the scheme and the trailing slashes must come off the site, which leaves
  // acme.atlassian.net. Email and token are trimmed too.
  auto view = tracker_connect("jira", "  HTTPS://ACME.Atlassian.NET/// ", " dev@acme.test ", "  jira-token-1 ");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(view) << view.error();
  auto requests = w.emu.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/rest/api/3/myself");
  EXPECT_EQ(requests[1].target, "/rest/api/3/project/search?maxResults=100&orderBy=name");
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("host"), "acme.atlassian.net");
    // Both requests sign in with the email as typed, although the account ends up with the address
    // from the first answer.
    EXPECT_EQ(r.header("authorization"), basic_auth("dev@acme.test", kJiraToken));
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "HarborkitZuzo/0.9.5");
  }
  // The id, site and url come from the cleaned host, while email, name and me come from the
  // identity answer. That is why the email here is not the typed one.
  Json expected_account = {{"id", "jira:acme.atlassian.net"},
                           {"kind", "jira"},
                           {"site", "acme.atlassian.net"},
                           {"url", "https://acme.atlassian.net"},
                           {"email", "dana@acme.test"},
                           {"name", "Dana Dev"},
                           {"me", "5b10a"},
                           {"projects", Json::array({{{"key", "ALP"}, {"name", "Alpha"}},
                                                     {{"key", "BET"}, {"name", "Beta"}}})},
                           {"error", nullptr}};
  EXPECT_EQ(view->json()["accounts"], Json::array({expected_account}));
  EXPECT_EQ(view->json()["version"], 1);
  EXPECT_NE(log.find("trackers: connected jira:acme.atlassian.net as Dana Dev, 2 projects"), std::string::npos) << log;
  EXPECT_EQ(w.fake.secret_get(kTrackerTokenService, "jira:acme.atlassian.net").value(),
            std::optional<std::string>(kJiraToken));
  // The token is also kept in memory, so that later requests need not ask the keyring.
  EXPECT_EQ(lock_trackers()->token_cache.at("jira:acme.atlassian.net"), kJiraToken);
  // The token is in the keyring alone: in no file of ours and not in the log.
  EXPECT_EQ(log.find(kJiraToken), std::string::npos);
  // Searches the whole home folder and not a list of known files, so a file added later is covered
  // as well.
  for (const auto& entry : fs::recursive_directory_iterator(w.home.root())) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(hk::testing::read_text(entry.path()).find(kJiraToken), std::string::npos);
  }
  // Also proves that the search above had a saved account file to look at.
  EXPECT_NE(w.trackers_json().find("\"id\": \"jira:acme.atlassian.net\""), std::string::npos);
}

// An empty email falls back to the typed one. A missing name or me has nothing to fall back to and
// becomes an empty string, which the log shows as a question mark.
TEST(TrackerConnect, JiraIdentityWithoutNamesFallsBackToTheTypedEmail) {
  TrackerWorld w;
  // Replaces the emulator's answer for this one request. The project request keeps its prepared
  // answer, hence the 2 projects in the log.
  w.emu.on("GET", "/rest/api/3/myself", {200, R"({"emailAddress": ""})"});
  hk::testing::capture_log();
  auto view = connect_jira();
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(view) << view.error();
  Json account = view->json()["accounts"][0];
  EXPECT_EQ(account["email"], "dev@acme.test");
  EXPECT_EQ(account["name"], "");
  EXPECT_EQ(account["me"], "");
  EXPECT_NE(log.find("as ?, 2 projects"), std::string::npos) << log;
}

TEST(TrackerConnect, AzureDevOpsSortsProjectsAndSendsTheTokenWithAnEmptyUser) {
  TrackerWorld w;
  // The trailing slash must be dropped, or the targets below would contain a double slash.
  auto view = connect_ado("https://dev.azure.com/acme/");
  ASSERT_TRUE(view) << view.error();
  auto requests = w.emu.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/acme/_apis/connectionData");
  EXPECT_EQ(requests[1].target, "/acme/_apis/projects?$top=200&api-version=7.1");
  EXPECT_EQ(requests[0].header("host"), "dev.azure.com");
  EXPECT_EQ(requests[0].header("authorization"), basic_auth("", kAdoToken));
  Json account = view->json()["accounts"][0];
  EXPECT_EQ(account["id"], "ado:acme");
  EXPECT_EQ(account["url"], "https://dev.azure.com/acme");
  EXPECT_EQ(account["email"], "ada@acme.test");
  EXPECT_EQ(account["name"], "Ada Ops");
  EXPECT_EQ(account["me"], "u-1");
  // Key and name are the same text here, unlike Jira's short keys. Alpha and alpha differ just in
  // case and stay two projects.
  EXPECT_EQ(account["projects"], Json::parse(R"([{"key": "Alpha", "name": "Alpha"}, {"key": "alpha", "name": "alpha"},
    {"key": "beta", "name": "beta"}])"));
}

// The organization keeps its typed case in the site and the address but is lower-cased in the id,
// so typing it in another case leads to the same id.
TEST(TrackerConnect, AzureDevOpsKeepsTheOrganizationsCaseButNotInItsId) {
  TrackerWorld w;
  // Empty objects here, and the null user and empty list below, must count as answers with nothing
  // in them: the connect succeeds and the email is empty.
  w.emu.on("GET", "/Acme/_apis/connectionData", {200, "{}"});
  w.emu.on("GET", "/Acme/_apis/projects?$top=200&api-version=7.1", {200, "{}"});
  // The older form of address carries the organization in the host name, so these paths have no
  // organization in front.
  w.emu.on("GET", "/_apis/connectionData", {200, R"({"authenticatedUser": null})"});
  w.emu.on("GET", "/_apis/projects?$top=200&api-version=7.1", {200, R"({"value": []})"});
  auto view = connect_ado("https://dev.azure.com/Acme");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->json()["accounts"][0]["id"], "ado:acme");
  EXPECT_EQ(view->json()["accounts"][0]["site"], "Acme");
  EXPECT_EQ(view->json()["accounts"][0]["url"], "https://dev.azure.com/Acme");
  EXPECT_EQ(view->json()["accounts"][0]["email"], "");
  auto older = connect_ado("https://Old-Org.visualstudio.com");
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(older->json()["accounts"][1]["id"], "ado:old-org");
  EXPECT_EQ(older->json()["accounts"][1]["url"], "https://Old-Org.visualstudio.com");
  // The organization's part of the host keeps its capitals too; it is lower-cased in the id alone.
  EXPECT_EQ(w.emu.requests().back().header("host"), "Old-Org.visualstudio.com");
}

// The typed forms all lead to one id and to one of two base addresses. Capitals in the scheme and
// the fixed part of the host do not matter, and whatever follows the organization, be it a path, a
// query or a fragment, is dropped.
TEST(TrackerConnect, AzureDevOpsTakesTheOrganizationsAddressInItsUsualForms) {
  struct Case {
    const char* typed;
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"dev.azure.com/acme", "https://dev.azure.com/acme", "dev.azure.com"},
      {"https://dev.azure.com/acme/", "https://dev.azure.com/acme", "dev.azure.com"},
      {" HTTPS://Dev.Azure.com/acme// ", "https://dev.azure.com/acme", "dev.azure.com"},
      {"acme.visualstudio.com", "https://acme.visualstudio.com", "acme.visualstudio.com"},
      {"https://acme.VisualStudio.com/", "https://acme.visualstudio.com", "acme.visualstudio.com"},
      // The address of a page inside the organization, as copied from the browser.
      {"https://dev.azure.com/acme/Shop%20App/_workitems/edit/42", "https://dev.azure.com/acme", "dev.azure.com"},
      {"https://dev.azure.com/acme/shop/_git/web?path=/README.md", "https://dev.azure.com/acme", "dev.azure.com"},
      {"https://dev.azure.com/acme#boards", "https://dev.azure.com/acme", "dev.azure.com"},
      {"https://acme.visualstudio.com/Shop/_boards", "https://acme.visualstudio.com", "acme.visualstudio.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new world for each row, so that accounts[0] is the account this row has just connected.
    TrackerWorld w;
    // These two answers serve the visualstudio.com rows, whose paths start without an
    // organization. The dev.azure.com rows use the emulator's prepared ones.
    w.emu.on("GET", "/_apis/connectionData", {200, R"({"authenticatedUser": null})"});
    w.emu.on("GET", "/_apis/projects?$top=200&api-version=7.1", {200, R"({"value": []})"});
    auto view = connect_ado(c.typed);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->json()["accounts"][0]["id"], "ado:acme");
    EXPECT_EQ(view->json()["accounts"][0]["url"], c.url);
    EXPECT_EQ(w.emu.requests().back().header("host"), c.host);
  }
}

// The same status can mean different things in the two requests. A 401 to the first says that the
// sign-in was not accepted; a 401 to the second is told as an expired token for Jira and as
// missing scopes for Azure DevOps. Whichever step fails, no account, token, file or stored error
// may remain.
TEST(TrackerConnect, RefusalsGiveTheirSentencesAndChangeNothing) {
  struct Case {
    const char* kind;
    const char* method_target;
    hk::testing::EmulatedAnswer answer;
    std::string text;
  };
  // A 203, or an HTML page with status 200, counts as a refused sign-in, while other text that is
  // not JSON is reported as unreadable. If the tracker sends its own words, the first message that
  // is not blank is used: from "", "  " and "Site is suspended" the third is taken. With
  // errorMessages empty or absent, the text under errors is used.
  const Case cases[] = {
      {"jira", "/rest/api/3/myself", {401, ""}, "Jira did not accept this email and API token"},
      {"jira", "/rest/api/3/myself", {203, "{}"}, "Jira did not accept this email and API token"},
      {"jira", "/rest/api/3/myself", {404, ""}, "No Jira site at acme.atlassian.net"},
      {"jira", "/rest/api/3/myself", {403, R"({"errorMessages": ["", "  ", "Site is suspended"]})"},
       "Jira refused this: Site is suspended"},
      {"jira", "/rest/api/3/myself", {403, ""}, "Jira refused this. Check the token's scopes and your permissions"},
      {"jira", "/rest/api/3/myself", {200, "<html>sign in</html>", "text/html"},
       "Jira did not accept this email and API token"},
      {"jira", "/rest/api/3/myself", {200, "not json", "text/plain"},
       "acme.atlassian.net sent an answer Harborkit could not read"},
      {"jira", "/rest/api/3/project/search?maxResults=100&orderBy=name", {401, ""},
       "Token expired or revoked, reconnect in Settings"},
      {"jira", "/rest/api/3/project/search?maxResults=100&orderBy=name",
       {400, R"({"errors": {"maxResults": "too many"}})"}, "too many"},
      {"jira", "/rest/api/3/project/search?maxResults=100&orderBy=name",
       {400, R"({"errorMessages": [], "errors": {"maxResults": "too many"}})"}, "too many"},
      {"ado", "/acme/_apis/connectionData", {401, ""}, "Azure DevOps did not accept this token"},
      {"ado", "/acme/_apis/connectionData", {404, ""}, "No Azure DevOps organization at https://dev.azure.com/acme"},
      {"ado", "/acme/_apis/connectionData", {500, ""}, "Azure DevOps answered 500"},
      {"ado", "/acme/_apis/projects?$top=200&api-version=7.1", {403, ""},
       "The token needs Work Items (Read & write) and Project and Team (Read)"},
      {"ado", "/acme/_apis/projects?$top=200&api-version=7.1", {401, ""},
       "The token needs Work Items (Read & write) and Project and Team (Read)"},
      {"ado", "/acme/_apis/projects?$top=200&api-version=7.1", {404, R"({"message": "No such thing"})"},
       "No such thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.method_target + " " + std::to_string(c.answer.status));
    TrackerWorld w;
    // Swaps one answer per row. The other request keeps its prepared success, so a row about the
    // project list gets past the identity step first.
    w.emu.on("GET", c.method_target, c.answer);
    auto result = std::string(c.kind) == "jira" ? connect_jira() : connect_ado();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    EXPECT_FALSE(fs::exists(w.dir / "trackers.json"));
    EXPECT_EQ(w.calls_starting("secret set"), 0u);
    EXPECT_TRUE(lock_trackers()->file.accounts.empty());
    // An error is kept under an account's id, and a failed first connect has no account it could
    // belong to.
    EXPECT_TRUE(lock_trackers()->account_errors.empty());
  }
}

// Two ways to get no answer at all, with a sentence for each: a server that is too slow, and a
// port where nothing listens.
TEST(TrackerConnect, TransportFailuresNameTheHost) {
  {
    TrackerWorld w;
    // The answer takes 700 ms and the limits below are 200 ms, so the timeout must strike first.
    // The bound of 1 second on the whole call leaves room for a busy machine.
    w.emu.on("GET", "/rest/api/3/myself", {200, "{}", "application/json", std::chrono::milliseconds(700)});
    // Must come after the world is built, since it replaces the routing that the other tests use
    // with one that has short limits.
    install_tracker_deps(
        TrackerWorld::routed_to(w.emu.address(), {std::chrono::milliseconds(200), std::chrono::milliseconds(200)}));
    auto started = std::chrono::steady_clock::now();
    auto result = connect_jira();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "acme.atlassian.net did not answer in time");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
  {
    TrackerWorld w;
    int closed_port = 0;
    {
      // Started just to obtain a port number. It stops at the end of this inner block, and the
      // port then refuses connections.
      hk::testing::TrackerEmulator gone;
      closed_port = gone.port();
    }
    install_tracker_deps(TrackerWorld::routed_to("127.0.0.1:" + std::to_string(closed_port)));
    auto result = connect_ado();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not reach dev.azure.com. Check the network");
  }
}

// Connecting the same site again is the way to replace an expired token. The account keeps its
// place in the list, while its name, token and error are renewed.
TEST(TrackerConnect, ReconnectingReplacesTheAccountInPlaceAndClearsItsError) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  ASSERT_TRUE(connect_ado());
  // Set by hand, so that the test does not need a refused request to get there.
  lock_trackers()->account_errors["jira:acme.atlassian.net"] = "Token expired or revoked, reconnect in Settings";
  w.emu.on("GET", "/rest/api/3/myself", {200, R"({"displayName": "Dana Renamed"})"});
  auto view = tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-2");
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(view->json()["accounts"].size(), 2u);
  EXPECT_EQ(view->json()["accounts"][0]["name"], "Dana Renamed");
  EXPECT_EQ(view->json()["accounts"][0]["error"], nullptr);
  EXPECT_EQ(view->json()["accounts"][1]["id"], "ado:acme");
  EXPECT_EQ(w.fake.secret_get(kTrackerTokenService, "jira:acme.atlassian.net").value(),
            std::optional<std::string>("jira-token-2"));
  // The copy in memory must change together with the keyring, or requests would go on using the
  // old token.
  EXPECT_EQ(lock_trackers()->token_cache.at("jira:acme.atlassian.net"), "jira-token-2");
}

// Both requests succeed and just the keyring fails. An account without a stored token could not
// sign in later, so neither memory nor the file may receive one.
TEST(TrackerConnect, AKeyringThatRefusesLeavesNoAccount) {
  TrackerWorld w;
  w.fake.fail("secret", "the collection is locked");
  auto result = connect_jira();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not save the token in the keyring: the collection is locked");
  EXPECT_TRUE(lock_trackers()->file.accounts.empty());
  EXPECT_FALSE(fs::exists(w.dir / "trackers.json"));
}

// A test asks for the identity again and builds its sentence from the answer, with the stored
// email filling in where the answer has none.
TEST(TrackerTest, JiraAndAzureDevOpsSayWhoIsSignedIn) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  ASSERT_TRUE(connect_ado());
  // Drops the requests made while connecting, so the 4 counted at the end are the test calls
  // alone: three to Jira and one to Azure DevOps.
  w.emu.clear_requests();
  EXPECT_EQ(tracker_test("jira:acme.atlassian.net").value(),
            "Jira answers \u00b7 signed in as **Dana Dev** (dana@acme.test)");
  // A missing name and an empty one are told apart: without displayName the sentence says "you",
  // while an empty displayName is used as it is.
  w.emu.on("GET", "/rest/api/3/myself", {200, R"({"emailAddress": ""})"});
  EXPECT_EQ(tracker_test("jira:acme.atlassian.net").value(),
            "Jira answers \u00b7 signed in as **you** (dana@acme.test)");
  w.emu.on("GET", "/rest/api/3/myself", {200, R"({"displayName": ""})"});
  EXPECT_EQ(tracker_test("jira:acme.atlassian.net").value(), "Jira answers \u00b7 signed in as **** (dana@acme.test)");
  EXPECT_EQ(tracker_test("ado:acme").value(), "Azure DevOps answers \u00b7 **Ada Ops** in acme");
  for (const auto& r : w.emu.requests()) {
    EXPECT_EQ(r.header("authorization"),
              r.header("host") == "dev.azure.com" ? basic_auth("", kAdoToken) : basic_auth("dana@acme.test", kJiraToken));
  }
  // Ids are compared with their case, and an unknown one sends no request, so the count below
  // stays at 4.
  auto missing = tracker_test("jira:ACME.atlassian.net");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "This tracker is not connected. Connect it in Settings \u203a Trackers");
  EXPECT_EQ(w.emu.requests().size(), 4u);
}

// The error of an account is part of the shared state and the view but not of the saved file.
// Setting it and clearing it each raise the version by one.
TEST(TrackerTest, ARevokedTokenIsShownOnTheAccountUntilATestWorks) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  w.emu.on("GET", "/rest/api/3/myself", {401, ""});
  std::uint64_t before = w.version();
  auto failed = tracker_test("jira:acme.atlassian.net");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(w.version(), before + 1);
  (void)tracker_test("jira:acme.atlassian.net");  // a second refusal saves nothing more
  EXPECT_EQ(w.version(), before + 1);
  Json view = trackers_view(*lock_trackers());
  EXPECT_EQ(view["accounts"][0]["error"], "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(w.trackers_json().find("\"error\""), std::string::npos);
  // Even an empty object will do: the tracker accepted the token, so the error is cleared, which
  // is the second change of the version.
  w.emu.on("GET", "/rest/api/3/myself", {200, "{}"});
  EXPECT_TRUE(tracker_test("jira:acme.atlassian.net"));
  EXPECT_EQ(w.version(), before + 2);
  EXPECT_EQ(trackers_view(*lock_trackers())["accounts"][0]["error"], nullptr);
}

// The token is looked up in memory first and read from the keyring when it is not there; what was
// found is then kept.
TEST(TrackerClient, TheKeyringIsReadOnceAndAMissingTokenIsNamed) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  // Connecting filled the cache, so it is emptied to force a read. Of the two calls below the
  // first reads the keyring and the second finds the token in memory, which makes 1 read.
  lock_trackers()->token_cache.clear();
  EXPECT_TRUE(tracker_client("jira:acme.atlassian.net"));
  EXPECT_TRUE(tracker_client("jira:acme.atlassian.net"));
  EXPECT_EQ(w.calls_starting("secret get jira:acme.atlassian.net"), 1u);
  ASSERT_TRUE(w.fake.secret_delete(kTrackerTokenService, "jira:acme.atlassian.net"));
  // Emptied once more, or the token in memory would hide that the keyring entry is gone.
  lock_trackers()->token_cache.clear();
  auto none = tracker_client("jira:acme.atlassian.net");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No token in the keyring for acme.atlassian.net. Reconnect in Settings \u203a Trackers");
  // The sentence names the part of the id after the colon; an id without a colon is used whole.
  EXPECT_EQ(no_token_error("plain"), "No token in the keyring for plain. Reconnect in Settings \u203a Trackers");
  // A keyring that gives no answer is not the same as one without the token, so the sentence must
  // differ from the one above.
  w.fake.fail("secret", "no keyring answers");
  auto broken = tracker_client("jira:acme.atlassian.net");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "Could not read the token from the keyring: no keyring answers");
}

// Disconnecting removes the token, its copy in memory, the account and the folders bound to it,
// but leaves links, events and briefs that name the account. What belongs to the other account
// must stay.
TEST(TrackerDisconnect, RemovesTheTokenAccountAndBindingsButKeepsLinks) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  ASSERT_TRUE(connect_ado());
  {
    // The state is held in a block of its own, so it is released before the disconnect calls
    // below.
    auto state = lock_trackers();
    state->file.folders["/p/one"] = Folder{"jira:acme.atlassian.net", "ALP"};
    state->file.folders["/p/two"] = Folder{"ado:acme", "Alpha"};
    state->links.links["task:1"] = Link{"jira:acme.atlassian.net", "ALP-7", "", "t", "s", "open", "task", "Task", 1};
    // The key joins the account id and the item key with a bar, and briefs use the same form.
    state->links.events["jira:acme.atlassian.net|ALP-7"] = {{"info", "linked", 1}};
    state->links.briefs["jira:acme.atlassian.net|ALP-7"] = Brief{"sum", {}, {}, 2, "claude"};
    // An entry of the other account, to show that the clean-up goes by account and does not empty
    // the whole map.
    state->type_states["ado:acme|Alpha|Bug"] = {{"New", "Proposed"}};
  }
  hk::testing::capture_log();
  auto view = tracker_disconnect("jira:acme.atlassian.net");
  // Disconnecting an id that is already gone succeeds as well. It still counts as a change, with
  // one more version and a second log line.
  auto again = tracker_disconnect("jira:acme.atlassian.net");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(view) << view.error();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(view->json()["accounts"].size(), 1u);
  EXPECT_EQ(view->json()["folders"], Json::parse(R"({"/p/two": {"account": "ado:acme", "project": "Alpha"}})"));
  EXPECT_TRUE(view->json()["links"].contains("task:1"));
  EXPECT_TRUE(view->json()["events"].contains("jira:acme.atlassian.net|ALP-7"));
  EXPECT_TRUE(view->json()["briefs"].contains("jira:acme.atlassian.net|ALP-7"));
  EXPECT_EQ(again->json()["version"].get<int>(), view->json()["version"].get<int>() + 1);
  EXPECT_EQ(w.fake.secret_get(kTrackerTokenService, "jira:acme.atlassian.net").value(), std::nullopt);
  EXPECT_FALSE(lock_trackers()->token_cache.contains("jira:acme.atlassian.net"));
  EXPECT_TRUE(lock_trackers()->type_states.contains("ado:acme|Alpha|Bug"));
  std::size_t lines = 0;
  // Counts the log lines by searching on from one past the last match; without that step the same
  // line would be found for ever.
  for (std::size_t at = 0; (at = log.find("trackers: disconnected jira:acme.atlassian.net", at)) != std::string::npos;
       ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
  auto gone = tracker_test("jira:acme.atlassian.net");
  EXPECT_EQ(gone.error(), "This tracker is not connected. Connect it in Settings \u203a Trackers");
}

// If the token cannot be removed, the account has to stay, so that the user can try again and no
// token is left in the keyring without an account that names it.
TEST(TrackerDisconnect, AKeyringThatRefusesKeepsTheAccount) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  std::string before = w.trackers_json();
  // Set after connecting, because storing the token needs a working keyring.
  w.fake.fail("secret", "the collection is locked");
  auto result = tracker_disconnect("jira:acme.atlassian.net");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not remove the token from the keyring: the collection is locked");
  EXPECT_EQ(w.trackers_json(), before);
  EXPECT_EQ(lock_trackers()->file.accounts.size(), 1u);
  EXPECT_TRUE(lock_trackers()->token_cache.contains("jira:acme.atlassian.net"));
}

// A refused refresh keeps the 2 projects already stored and marks the account. A good one clears
// the mark and replaces the list.
TEST(TrackerProjects, RefreshStoresTheListAndARefusalIsShownUntilItWorks) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  const std::string search = "/rest/api/3/project/search?maxResults=100&orderBy=name";
  w.emu.on("GET", search, {401, ""});
  auto refused = tracker_projects("jira:acme.atlassian.net");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(trackers_view(*lock_trackers())["accounts"][0]["error"], "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(lock_trackers()->file.accounts[0].projects.size(), 2u);
  // A single new project, so the check below can tell a replaced list from one that was merged
  // with the old projects.
  w.emu.on("GET", search, {200, R"({"values": [{"key": "GAM", "name": "Gamma"}]})"});
  std::uint64_t before = w.version();
  auto view = tracker_projects("jira:acme.atlassian.net");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(w.version(), before + 2);  // once for the cleared error, once for the projects
  EXPECT_EQ(view->json()["accounts"][0]["projects"], Json::parse(R"([{"key": "GAM", "name": "Gamma"}])"));
  EXPECT_EQ(view->json()["accounts"][0]["error"], nullptr);
  EXPECT_NE(w.trackers_json().find("\"key\": \"GAM\""), std::string::npos);
}

// Two requests make one list: the item's current status comes first, then the statuses its
// transitions lead to.
TEST(TrackerStatuses, JiraListsTheCurrentStatusAndEachTargetOnce) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  w.emu.clear_requests();
  // The key is trimmed and upper-cased before it goes into the address, so this one asks for
  // ALP-7.
  auto list = tracker_statuses("jira:acme.atlassian.net", " alp-7");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, Json::parse(R"([{"name": "In Progress", "cat": "active"}, {"name": "Done", "cat": "done"},
    {"name": "Code Review", "cat": "review"}])"));
  auto requests = w.emu.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/rest/api/3/issue/ALP-7?fields=status");
  EXPECT_EQ(requests[1].target, "/rest/api/3/issue/ALP-7/transitions");
  // The key becomes part of the address, so its form is checked first. This text ends like a key
  // but would lead to another page, and no request goes out for it.
  auto bad = tracker_statuses("jira:acme.atlassian.net", "../../myself?x=ALP-1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "../../myself?x=ALP-1 is not a Jira key");
  EXPECT_EQ(w.emu.requests().size(), 2u);
  w.emu.on("GET", "/rest/api/3/issue/ALP-7?fields=status", {401, ""});
  EXPECT_EQ(tracker_statuses("jira:acme.atlassian.net", "ALP-7").error(),
            "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(w.emu.requests().size(), 3u);  // no transitions request after the refusal
  // Listing statuses marks the account after a 401 just as testing it and refreshing its projects
  // do.
  EXPECT_EQ(trackers_view(*lock_trackers())["accounts"][0]["error"], "Token expired or revoked, reconnect in Settings");
}

// The work item gives its type and project, and these lead to the states of that type. The item is
// asked for on every call, since its state can change; the type's states are asked for once.
TEST(TrackerStatuses, AzureDevOpsListsTheTypesStatesWithoutRemovedAndCachesThem) {
  TrackerWorld w;
  ASSERT_TRUE(connect_ado());
  w.emu.clear_requests();
  const Json expected = Json::parse(R"([{"name": "New", "cat": "open"}, {"name": "Active", "cat": "active"},
    {"name": "Resolved", "cat": "review"}, {"name": "Closed", "cat": "done"}])");
  // A leading AB# or # is stripped, even when repeated, and so are spaces, which leaves 42 in all
  // four cases.
  for (const char* key : {"AB#42", " #42 ", "42", "AB#AB##42"}) {
    SCOPED_TRACE(key);
    auto list = tracker_statuses("ado:acme", key);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(*list, expected);
  }
  // Four calls make 4 requests for the item and 1 for the states, the 5 that are counted again at
  // the end.
  EXPECT_EQ(w.emu.requests_to("/acme/Alpha/_apis/wit/workitemtypes/").size(), 1u);
  EXPECT_EQ(w.emu.requests_to("/acme/_apis/wit/workitems/42?").size(), 4u);
  // A foreign prefix, a number of 11 digits and a key without digits are all refused before a
  // request is sent, and the sentence repeats the key as typed.
  for (const char* key : {"PROJ-42", "12345678901", "AB#"}) {
    auto list = tracker_statuses("ado:acme", key);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), std::string(key) + " is not a work item");
  }
  EXPECT_EQ(w.emu.requests().size(), 5u);
}

// The current state is listed even if the type's own list does not hold it. Here that list cannot
// be read at all, so the current state stands alone.
TEST(TrackerStatuses, AzureDevOpsStateTheTypeNoLongerListsComesFirst) {
  TrackerWorld w;
  ASSERT_TRUE(connect_ado());
  // The space and the slash are there on purpose: unencoded, Bug/Defect would read as two parts of
  // the path.
  w.emu.on("GET", "/acme/_apis/wit/workitems/7?fields=System.State,System.WorkItemType,System.TeamProject&api-version=7.1",
           {200, R"({"fields": {"System.State": "Ready for QA", "System.WorkItemType": "Bug/Defect",
             "System.TeamProject": "Alpha Team"}})"});
  // The project and type reach the address percent-encoded; this type's states fail.
  w.emu.on("GET", "/acme/Alpha%20Team/_apis/wit/workitemtypes/Bug%2FDefect/states?api-version=7.1", {500, ""});
  auto list = tracker_statuses("ado:acme", "7");
  ASSERT_TRUE(list) << list.error();
  // The answer for the item holds no category and the request for the states failed, so review is
  // worked out on our side.
  EXPECT_EQ(*list, Json::parse(R"([{"name": "Ready for QA", "cat": "review"}])"));
  // Nothing is cached after a failure, or the missing states would stay missing even when the
  // server answers again.
  EXPECT_TRUE(lock_trackers()->type_states.empty());
  (void)tracker_statuses("ado:acme", "7");
  EXPECT_EQ(w.emu.requests_to("/acme/Alpha%20Team/").size(), 2u);  // a failure is asked again
}

// A redirect to another host is not followed: nothing is sent there, no other host's answer
// passes for the tracker's, and the sentence names where the redirect led.
TEST(TrackerRequests, ARedirectToAnotherHostIsRefusedAndNamed) {
  TrackerWorld w;
  ASSERT_TRUE(connect_jira());
  w.emu.on("GET", "/rest/api/3/myself",
           {302, "", "text/plain", std::chrono::milliseconds(0), {{"Location", "http://elsewhere.test/moved"}}});
  // If the redirect were followed, this answer would let the test call succeed with the name
  // Moved.
  w.emu.on("GET", "/moved", {200, R"({"displayName": "Moved"})"});
  w.emu.clear_requests();
  auto result = tracker_test("jira:acme.atlassian.net");
  ASSERT_FALSE(result);
  // The sentence names the scheme and host of the target and leaves out the path.
  EXPECT_NE(result.error().find("The tracker at acme.atlassian.net sent this request on to http://elsewhere.test."),
            std::string::npos)
      << result.error();
  auto requests = w.emu.requests();
  // A single request shows that the token went to the tracker's own host and that the redirect was
  // not followed.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("authorization"), basic_auth("dana@acme.test", kJiraToken));
}

}  // namespace
}  // namespace hk::trackers

namespace hk::trackers {
namespace {

// A huge answer must not fill the memory, so reading stops at kMaxAnswerBytes, which the sentence
// gives as 32 MiB.
TEST(TrackerRequests, AnOversizedAnswerIsCutOffWhileItStreams) {
  hk::testing::TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  // The body is 1024 bytes over the limit and all spaces, so it would not parse as JSON either.
  // Getting the sentence about the size shows that this check comes before parsing.
  w.emu.on("GET", "/rest/api/3/myself", {200, std::string(kMaxAnswerBytes + 1024, ' ')});
  auto result = tracker_test("jira:acme.atlassian.net");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The answer from acme.atlassian.net was cut off: the answer is larger than 32 MiB");
}

}  // namespace
}  // namespace hk::trackers
