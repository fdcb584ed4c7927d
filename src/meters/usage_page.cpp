/*
 * Fetches the user's Claude usage through a hidden web view and runs the visible sign-in window.
 * open_claude_worker loads a page of the site and runs kUsageScript in it; the script sends its
 * JSON back in pieces through the page title, collect_usage_chunk joins them, and send_reply
 * passes the whole to the usage worker. The sign-in window reports the organisation through a
 * single title, sent on as a LoggedIn message. Opening the sign-in window closes the hidden view
 * first. open_views records which of the two exist and decides whether a call creates, presents or
 * closes one.
 */
#include "meters/usage_page.h"

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "meters/claude_site.h"
#include "meters/services.h"
#include "meters/usage_state.h"
#include "platform/host.h"

namespace hk::meters {
namespace {

// The usage page's script. It works once per page, only on a plain-text page, and answers in
// 800-character title pieces 40 ms apart so that every title change is seen.
constexpr std::string_view kUsageScript = R"JS((function () {
  if (document.contentType !== 'text/plain' || window.__harborkitUsage) return;
  window.__harborkitUsage = true;
  var saved = __ORG__;
  var uuid = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
  function pause(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
  async function send(result) {
    var text = JSON.stringify(result);
    var id = Math.random().toString(36).slice(2, 8);
    var total = Math.max(1, Math.ceil(text.length / 800));
    for (var i = 0; i < total; i++) {
      document.title = 'harborkit-claude-usage:' + id + ':' + i + ':' + total + ':' + text.slice(i * 800, (i + 1) * 800);
      await pause(40);
    }
  }
  async function getJson(path) {
    var r;
    try {
      r = await fetch(path, { credentials: 'include', headers: { accept: 'application/json' } });
    } catch (e) {
      // A same-origin fetch fails only when the site could not be reached.
      return { failed: { offline: true } };
    }
    if (r.status === 401 || r.status === 403) return { failed: { signedOut: true } };
    if (!r.ok) return { failed: { error: 'HTTP ' + r.status + ' from ' + path } };
    return { body: await r.json() };
  }
  function cookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (eq > 0 && parts[i].slice(0, eq) === name) return decodeURIComponent(parts[i].slice(eq + 1));
    }
    return '';
  }
  function millis(t) {
    if (t === null || t === undefined) return null;
    if (typeof t === 'number') return t < 1e12 ? t * 1000 : t;
    var v = Date.parse(t);
    return isNaN(v) ? null : v;
  }
  (async function () {
    try {
      var org = saved;
      if (!org) org = cookie('lastActiveOrg');
      if (!org) {
        var boot = await getJson('/api/bootstrap');
        if (boot.failed) return send(boot.failed);
        var account = boot.body && boot.body.account;
        if (!account) return send({ signedOut: true });
        var first = account.memberships && account.memberships[0];
        org = first && first.organization && first.organization.uuid;
        if (!org) return send({ error: 'No Claude organization found' });
      }
      if (typeof org !== 'string' || !uuid.test(org)) return send({ error: 'No Claude organization found' });
      var usage = await getJson('/api/organizations/' + encodeURIComponent(org) + '/usage');
      if (usage.failed) { usage.failed.org = org; return send(usage.failed); }
      var u = usage.body || {};
      var limits = [];
      Object.keys(u).forEach(function (key) {
        var v = u[key];
        if (v && typeof v === 'object' && typeof v.utilization === 'number') {
          limits.push({ key: key, pct: v.utilization, resetsAt: millis(v.resets_at) });
        } else if (v === null && (key.indexOf('five_hour') === 0 || key.indexOf('seven_day') === 0)) {
          limits.push({ key: key, pct: null, resetsAt: null });
        }
      });
      var shares = Array.isArray(u.weekly_scoped_shares) ? u.weekly_scoped_shares : [];
      if (Array.isArray(u.limits)) {
        u.limits.forEach(function (entry, i) {
          var name = entry && entry.scope && entry.scope.model && entry.scope.model.display_name;
          if (!name || typeof entry.percent !== 'number') return;
          var share = shares.find(function (s) { return s && s.limit_index === i; });
          var allowance = share && typeof share.allowance_percent_of_weekly === 'number' ? share.allowance_percent_of_weekly : null;
          limits.push({ key: 'model_' + String(name).toLowerCase().replace(/[^a-z0-9]+/g, '_'), name: String(name),
            note: allowance !== null && allowance < 100 ? 'up to ' + allowance + '% of weekly' : null,
            pct: entry.percent, resetsAt: millis(entry.resets_at) });
        });
      }
      return send({ org: org, limits: limits, keys: Object.keys(u) });
    } catch (e) {
      return send({ error: e && e.message ? e.message : String(e) });
    }
  })();
})();)JS";

// The sign-in window's script: checks every 2 s, until it has reported once, whether the user
// is signed in, and reports the organisation through the title.
constexpr std::string_view kLoginScript = R"JS((function () {
  if (location.hostname !== __HOST__) return;
  var done = false;
  function cookie(name) {
    var parts = document.cookie ? document.cookie.split('; ') : [];
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf('=');
      if (eq > 0 && parts[i].slice(0, eq) === name) return decodeURIComponent(parts[i].slice(eq + 1));
    }
    return '';
  }
  async function attempt() {
    try {
      var r = await fetch('/api/bootstrap', { credentials: 'include', headers: { accept: 'application/json' } });
      if (!r.ok) return;
      var body = await r.json();
      if (!body || !body.account) return;
      var org = cookie('lastActiveOrg');
      if (!org) {
        var first = body.account.memberships && body.account.memberships[0];
        org = first && first.organization && first.organization.uuid;
      }
      if (!org) return;
      document.title = 'harborkit-claude-login:' + JSON.stringify({ org: org });
      if (document.title.indexOf('harborkit-claude-login:') === 0) done = true;
    } catch (e) {}
  }
  async function loop() {
    await attempt();
    if (!done) setTimeout(loop, 2000);
  }
  loop();
})();)JS";

constexpr std::string_view kWorker = "claude-worker";
constexpr std::string_view kSignIn = "claude-login";

// Incomplete answers by id; guarded by chunks_mutex, held only inside collect_usage_chunk.
std::mutex chunks_mutex;
// Each slot stays empty until its piece arrives; an id is dropped once all its slots are filled.
std::map<std::string, std::vector<std::optional<std::string>>> chunks;

// Remote views this module opened and that still exist; main thread only.
std::set<std::string> open_views;
// Mirrors whether kSignIn is in open_views, as an atomic so that it can be asked off the main
// thread.
std::atomic<bool> sign_in_open{false};
std::atomic<unsigned> popup_counter{0};

// Reads a piece's index or total. At most nine digits are accepted, so the largest value,
// 999999999, fits a 32-bit unsigned and from_chars cannot overflow; a leading "+" is dropped, and
// an empty text, a sign alone or any other character gives none.
std::optional<unsigned> small_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes behind the inserted text, so a replacement that itself contains from is not
  // replaced again. from must not be empty, or the search would go on matching without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void send_reply(std::string text) { wake_claude_usage(UsageMessage{UsageMessage::Kind::Reply, std::move(text)}); }


}  // namespace

std::string sign_in_offline_page(std::string_view host, std::string_view sign_in_url) {
  // Doubled braces in the style are how fmt writes a single brace; only the two {} are filled,
  // with the host and the address escaped for HTML.
  return fmt::format(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in to Claude</title>
<style>body{{font:15px system-ui,sans-serif;margin:0;display:flex;align-items:center;justify-content:center;
min-height:100vh;text-align:center;color:#222;background:#fafafa}}
a{{display:inline-block;margin-top:12px;padding:8px 20px;border-radius:6px;background:#c96442;color:#fff;
text-decoration:none}}</style></head>
<body><main><p>Could not reach {}. Check the network, then try again.</p>
<a id="retry" href="{}">Retry</a></main></body></html>
)",
                     escape_html(host), escape_html(sign_in_url));
}

// Puts the saved organisation id into the script as a JSON string, which JavaScript reads as a
// literal. The script falls back from that id to the lastActiveOrg cookie and then to the first
// membership from /api/bootstrap. It takes numeric reset times below 1e12 as seconds, so
// 1700000000 becomes 1700000000000 ms, the unit Limit::resets_at uses.
std::string usage_page_script(std::string_view org) {
  std::string quoted = "\"\"";
  try {
    quoted = to_compact(Json(std::string(org)));
  } catch (...) {
  }
  return replace_all(std::string(kUsageScript), "__ORG__", quoted);
}

std::string claude_login_script() {
  // The script compares this host with location.hostname and does nothing on other hosts, such as
  // a page the sign-in passes through.
  return replace_all(std::string(kLoginScript), "__HOST__", to_compact(Json(claude_host())));
}

// Takes one title piece, in the form id:index:total:text after the prefix, and calls send once the
// answer is complete. An answer of 2000 characters comes as three pieces, indexes 0 to 2 with
// total 3, holding 800, 800 and 400. Titles that do not fit the form are ignored, since the page's
// other titles arrive here as well.
void collect_usage_chunk(const std::function<void(std::string)>& send, std::string_view title) {
  if (title.size() < kUsageTitlePrefix.size() || !title.starts_with(kUsageTitlePrefix)) return;
  std::string_view rest = title.substr(kUsageTitlePrefix.size());
  std::string_view parts[3];
  // Only the first three colons separate fields; the JSON that follows keeps its own.
  for (auto& part : parts) {
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return;
    part = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  auto index = small_number(parts[1]);
  auto total = small_number(parts[2]);
  // The total sets the size of the slot vector, so it is bounded: 200 pieces of 800 characters
  // allow an answer of 160000.
  if (!index || !total || *total < 1 || *total > 200 || *index >= *total) return;
  std::string id(parts[0]);
  std::string whole;
  {
    std::lock_guard lock(chunks_mutex);
    // Answers cut off midway leave their id behind. A tenth id empties the whole map, which bounds
    // it at nine unfinished answers.
    if (chunks.size() >= 9 && !chunks.contains(id)) chunks.clear();
    auto& slots = chunks.try_emplace(id, std::vector<std::optional<std::string>>(*total)).first->second;
    if (slots.size() != *total) return;
    slots[*index] = std::string(rest);
    for (const auto& slot : slots) {
      if (!slot) return;
    }
    for (const auto& slot : slots) whole += *slot;
    chunks.erase(id);
  }
  // Called after the lock is released, so send may do its own locking without holding up
  // chunks_mutex.
  if (send) send(std::move(whole));
}

void clear_usage_chunks() {
  std::lock_guard lock(chunks_mutex);
  chunks.clear();
}

// Acts only on a view in open_views, so calling it with none open does nothing; the functions that
// open a view or hide the item rely on that.
void close_claude_worker() {
  if (!open_views.contains(std::string(kWorker))) return;
  log_throttled("window", fmt::format("{} closing", kWorker));
  open_views.erase(std::string(kWorker));
  (void)host().destroy_remote_view(std::string(kWorker));
}

void open_claude_worker(const std::string& org) {
  close_claude_worker();
  if (!claude_usage_sender()) return;
  // The script runs only on a text/plain page, and its relative fetch paths need a page of the
  // same site to carry the sign-in cookies.
  auto url = claude_url("/robots.txt");
  if (!url) return;
  // An id that does not look like one never goes into an address; the page then finds the
  // organisation from the site itself.
  std::string script = usage_page_script(looks_like_uuid(org) ? org : "");
  log_throttled("window", fmt::format("{} created (hidden, claude usage check)", kWorker));
  RemoteViewSpec spec;
  spec.label = kWorker;
  spec.title = "Claude usage";
  spec.url = *url;
  spec.user_agent = kSafariUserAgent;
  spec.visible = false;
  spec.trusted_origin = origin_of(*url).value_or("");
  // script is captured by value because the page may load after this function has returned.
  spec.on_loaded = [script](const std::string& page) {
    log_line(fmt::format("claude usage: checking via {}", page));
    (void)host().evaluate_script(std::string(kWorker), script);
  };
  spec.on_title = [](const std::string& title) { collect_usage_chunk(send_reply, title); };
  // A page that cannot load answers at once, so that the meter need not wait out the check.
  spec.on_load_failed = [](const std::string&, bool network) {
    // The same keys the script sends, offline and error, so the reader need not tell the two
    // sources apart.
    send_reply(network ? std::string(R"({"offline":true})") : std::string(R"({"error":"The usage page did not load"})"));
  };
  spec.on_destroyed = [] { open_views.erase(std::string(kWorker)); };
  if (auto made = host().create_remote_view(spec); !made) {
    // A reply is sent here too, or the check would wait for a view that never came.
    send_reply(to_compact(Json{{"error", fmt::format("could not open a web view: {}", made.error())}}));
    return;
  }
  open_views.insert(std::string(kWorker));
}

bool sign_in_window_open() { return sign_in_open.load(); }

void close_sign_in_window() {
  // Leaves open_views and sign_in_open alone; on_destroyed updates both when the window is gone.
  if (open_views.contains(std::string(kSignIn))) (void)host().close_remote_view(std::string(kSignIn));
}

void open_claude_sign_in() {
  Host& h = host();
  if (open_views.contains(std::string(kSignIn))) {
    (void)h.present_remote_view(std::string(kSignIn));
    return;
  }
  // The hidden check is ended before the sign-in window opens, even if the checks below then give
  // up.
  close_claude_worker();
  if (!claude_usage_sender()) return;
  auto url = claude_url("/login");
  if (!url) return;
  RemoteViewSpec spec;
  spec.label = kSignIn;
  spec.title = "Sign in to Claude";
  spec.url = *url;
  spec.user_agent = kSafariUserAgent;
  spec.visible = true;
  spec.width = 480;
  spec.height = 720;
  spec.start_script = claude_login_script();
  spec.offline_page = sign_in_offline_page(claude_host(), *url);
  spec.trusted_origin = origin_of(*url).value_or("");
  spec.on_title = [](const std::string& title) {
    if (title.size() < kLoginTitlePrefix.size() || !title.starts_with(kLoginTitlePrefix)) return;
    // What follows the prefix is the script's JSON, an object with the key org; it is short enough
    // for one title, so it is not cut into pieces.
    wake_claude_usage(UsageMessage{UsageMessage::Kind::LoggedIn, title.substr(kLoginTitlePrefix.size())});
  };
  spec.on_popup = [](const PopupRequest& request) -> std::optional<PopupWindow> {
    std::string label = fmt::format("claude-popup-{}", popup_counter.fetch_add(1));
    log_line(fmt::format("window: {} created (sign-in pop-up)", label));
    std::string host_name = host_of(request.url);
    return PopupWindow{label, host_name.empty() ? "Sign in" : host_name};
  };
  // Clears both records of the window, so the next open_claude_sign_in creates a new one instead
  // of presenting one that is gone.
  spec.on_destroyed = [] {
    open_views.erase(std::string(kSignIn));
    sign_in_open = false;
  };
  if (auto made = h.create_remote_view(spec); !made) {
    log_line(fmt::format("claude usage: could not open the sign-in window: {}", made.error()));
    return;
  }
  open_views.insert(std::string(kSignIn));
  sign_in_open = true;
  (void)h.set_activation_policy(ActivationPolicy::Regular);
  (void)h.present_remote_view(std::string(kSignIn));
  log_line("claude usage: sign-in window opened");
}

void save_org_id(const std::string& org) {
  // Copied out under the lock, so the configuration lock is not held during the save; an unchanged
  // id is not written again.
  std::string saved;
  {
    auto state = lock_config();
    saved = state->config.claude_usage.org_id;
  }
  if (saved == org) return;
  // The id comes from a web page, so its form is checked before it is stored; open_claude_worker
  // checks it again before use.
  if (!looks_like_uuid(org)) {
    log_line("claude usage: the reported organization id does not look like one, not saved");
    return;
  }
  if (auto set = set_claude_usage_value("orgId", Json(org)); !set) {
    log_line(fmt::format("claude usage: could not save the organization: {}", set.error()));
  }
}

}  // namespace hk::meters
