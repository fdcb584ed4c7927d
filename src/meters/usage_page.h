// usage_page.h: the hidden usage page, the sign-in window and what they report.
//
// A usage check opens the never-shown view "claude-worker" on the Claude site's robots.txt;
// once it has loaded, a script of ours reads the organisation and its usage with the site's
// cookies and hands the answer back in numbered pieces of the document title, which
// collect_usage_chunk puts together and sends to the usage worker. The sign-in window
// "claude-login" is a visible view on the site's sign-in page whose script reports the
// organisation once the user has signed in. Both views share one persistent web context, get
// no bridge to our commands, and have their titles heard only while their page is on the
// Claude origin. Everything here runs on the main thread unless it says otherwise.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace hk::meters {

inline constexpr std::string_view kUsageTitlePrefix = "harborkit-claude-usage:";
inline constexpr std::string_view kLoginTitlePrefix = "harborkit-claude-login:";

/// The page script with the organisation (written as a JSON string) in place of __ORG__.
std::string usage_page_script(std::string_view org);
/// The sign-in window's script, comparing the page's host with the Claude host.
std::string claude_login_script();
/// The sign-in window's own page for when the site cannot be reached: a sentence and a Retry
/// link back to sign_in_url (a plain link, no script, so the window needs no bridge).
std::string sign_in_offline_page(std::string_view host, std::string_view sign_in_url);

/// Takes one title of the usage page; once every piece of an answer is in, sends the whole
/// text. Malformed titles and pieces that disagree with their answer are ignored.
void collect_usage_chunk(const std::function<void(std::string)>& send, std::string_view title);
/// Forgets every incomplete answer (tests).
void clear_usage_chunks();

/// Opens the hidden usage page for one check; org is claudeUsage.orgId as the worker read it.
void open_claude_worker(const std::string& org);
/// Destroys the hidden usage page when it is open.
void close_claude_worker();
/// Opens the sign-in window, or brings it forward when it is open.
void open_claude_sign_in();
/// Asks the sign-in window to close, as its close button would.
void close_sign_in_window();
/// True while the sign-in window is open; any thread.
bool sign_in_window_open();
/// Saves the organisation as claudeUsage.orgId unless it is saved already; an id that does not
/// look like one is never saved.
void save_org_id(const std::string& org);

}  // namespace hk::meters
