/*
 * Picks file paths out of text and keeps a session's lists of images and produced files.
 * path_words cuts text into candidates, resolve_in_folder places one under the session's folder by
 * text alone, and existing_file_in_folder then asks the disk. The lists change through
 * add_to_lists, for the current round and the whole session. Two sets link separate calls:
 * note_named_paths fills the one find_outputs consults when named_only is true, and
 * note_created_file fills the one that lets note_edited_file accept a later edit.
 */
#include "sessions/session_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <unordered_set>

#include "core/text.h"

namespace hk::sessions {

namespace {

// Entries are lower case and have no dot, because extension() returns them in that form.
constexpr std::array<std::string_view, 5> kImageExt = {"png", "jpg", "jpeg", "gif", "webp"};
constexpr std::array<std::string_view, 33> kDocumentExt = {
    "html", "htm", "pdf", "svg",  "csv", "tsv", "xlsx", "xls", "docx", "doc", "pptx",
    "ppt",  "pages", "numbers", "rtf", "epub", "mp4", "mov", "webm", "m4v", "mp3", "wav",
    "m4a",  "aac", "zip", "gz",  "tgz", "tar", "dmg", "pkg", "apk", "aab", "ipa"};

bool is_separator_byte(unsigned char c) {
  switch (c) {
    case '"': case '\'': case '`': case '(': case ')': case '<': case '>':
    case '[': case ']': case '{': case '}': case ',': case '|':
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
      return true;
    default:
      return false;
  }
}

// The extension of the path's last component, lower-cased; empty when it has none.
std::string extension(std::string_view text) {
  std::size_t slash = text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: .png has none, while a.tar.gz gives gz.
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

template <std::size_t N>
bool has_extension(std::string_view text, const std::array<std::string_view, N>& list) {
  std::string ext = extension(text);
  if (ext.empty()) return false;
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// The path's components, without empty and "." parts.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::string_view part : split(path, '/')) {
    if (!part.empty() && part != ".") out.push_back(part);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The two lists treat the limit differently: a full round list refuses new paths and keeps its
// first ones, while the session list drops its oldest to admit the new one. A path already listed
// keeps its place.
void add_to_lists(SessionState& state, const std::string& p, std::vector<std::string> Round::*round_list,
                  std::vector<std::string> SessionState::*session_list) {
  if (Round* round = current_round(state)) {
    auto& list = round->*round_list;
    if (list.size() < kMaxShots && !contains(list, p)) list.push_back(p);
  }
  auto& list = state.*session_list;
  if (contains(list, p)) return;
  list.push_back(p);
  if (list.size() > kMaxShots) list.erase(list.begin());
}

// True when some "." in the text is followed by one of the extensions (any letter case). A
// text without one has no word the test accepts, so the word walk can be skipped.
template <std::size_t N>
bool may_name_extension(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    std::string_view rest = text.substr(dot + 1);
    for (std::string_view ext : list) {
      // Compares just the letters after the dot, so .gzip passes because of gz. Such a false hit
      // merely costs the walk, whereas a miss would lose a path.
      if (ascii_iequals(rest.substr(0, ext.size()), ext)) return true;
    }
  }
  return false;
}

// Whether the walk can be skipped for one of the two known tests.
bool nothing_to_accept(std::string_view text, const std::function<bool(std::string_view)>& accept) {
  using Test = bool (*)(std::string_view);
  // target gives null unless the function holds a plain function pointer of this exact type, so a
  // lambda as the test means the text is walked in full.
  const Test* test = accept.target<Test>();
  if (!test) return false;
  if (*test == &is_image_path) return !may_name_extension(text, kImageExt);
  if (*test == &is_document_path) return !may_name_extension(text, kDocumentExt);
  return false;
}

}  // namespace

// Returns accepted words in order of first appearance, without repeats. The set holds views into
// the text, which stays alive for the whole call.
std::vector<std::string> path_words(std::string_view text, const std::function<bool(std::string_view)>& accept) {
  std::vector<std::string> out;
  if (nothing_to_accept(text, accept)) return out;
  std::unordered_set<std::string_view> seen;
  auto take = [&](std::string_view word) {
    // Sentence punctuation sticks to a word because it does not separate words: "see out/a.pdf."
    // yields out/a.pdf.
    while (!word.empty()) {
      char c = word.back();
      if (c != '.' && c != ':' && c != ';' && c != '!' && c != '?') break;
      word.remove_suffix(1);
    }
    // Drops web addresses, which could otherwise pass by their ending.
    if (word.empty() || word.find("://") != std::string_view::npos) return;
    if (!accept(word) || !seen.insert(word).second) return;
    out.emplace_back(word);
  };
  std::size_t start = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    bool sep = false;
    if (c < 0x80) {
      sep = is_separator_byte(c) || c == 0x1c || c == 0x1d || c == 0x1e || c == 0x1f;
    } else {
      // Only multi-byte characters need decoding, to find the non-ASCII white space.
      std::size_t end = i + 1;
      while (end < n && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && end - i < 4) ++end;
      // At least one byte and at most four, the longest UTF-8 sequence, so the loop advances even
      // on malformed text and a wide space is skipped whole.
      len = end - i;
      auto cps = utf8_decode(text.substr(i, len));
      sep = cps.size() == 1 && is_unicode_space(cps[0]);
    }
    if (sep) {
      if (i > start) take(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  // The last word has no separator after it to trigger take.
  if (n > start) take(text.substr(start));
  return out;
}

bool is_image_path(std::string_view text) { return has_extension(text, kImageExt); }
bool is_document_path(std::string_view text) { return has_extension(text, kDocumentExt); }

// Works on text alone and never touches the disk. In folder /w/app the word ./out/a.pdf gives
// /w/app/out/a.pdf. Whole components are compared, so /w/application/a.pdf is refused, and so is
// the folder itself.
std::optional<std::string> resolve_in_folder(std::string_view folder, std::string_view word) {
  if (folder.empty()) return std::nullopt;
  std::string path;
  if (!word.empty() && word.front() == '/') {
    path = std::string(word);
  } else {
    while (word.starts_with("./")) word.remove_prefix(2);
    path = std::string(folder) + "/" + std::string(word);
  }
  auto parts = components(path);
  // With a ".." part the prefix comparison below would prove nothing about where the path ends up.
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  auto base = components(folder);
  if (parts.size() <= base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return std::nullopt;
  const bool absolute = folder.front() == '/';
  std::string out;
  for (std::string_view part : parts) {
    if (absolute || !out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::optional<std::string> existing_file_in_folder(std::string_view folder, std::string_view word) {
  auto p = resolve_in_folder(folder, word);
  if (!p) return std::nullopt;
  struct stat st {};
  if (::stat(p->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The page may be allowed to load these files, so a link that leads out of the folder
  // does not count as a file inside it: both sides are compared in their canonical form.
  char* real_file = ::realpath(p->c_str(), nullptr);
  char* real_folder = ::realpath(std::string(folder).c_str(), nullptr);
  bool inside = false;
  if (real_file && real_folder) {
    std::string_view f(real_file), d(real_folder);
    // The character after the prefix must be a slash, or /w/app2/x would count as inside /w/app.
    // The root is a case apart, as its own slash is already the prefix.
    inside = f.size() > d.size() && f.starts_with(d) && (d == "/" || f[d.size()] == '/');
  }
  // realpath allocated both buffers. A failed call left null, which free accepts.
  std::free(real_file);
  std::free(real_folder);
  if (!inside) return std::nullopt;
  // The result is the path as resolved by text, not its canonical form, so it compares equal to
  // entries in named_paths and output_paths.
  return p;
}

// Gives none when the path equals the base or lies outside it: /w/app/src/a.c under /w/app gives
// src/a.c.
std::optional<std::string> relative_parts(std::string_view path, std::string_view base) {
  if (base.empty()) return std::nullopt;
  auto parts = components(path);
  auto base_parts = components(base);
  if (parts.size() <= base_parts.size() || !std::equal(base_parts.begin(), base_parts.end(), parts.begin())) {
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = base_parts.size(); i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

// The folder is tried before home because it often lies inside it. With home /h and folder /h/w,
// /h/w/a becomes a and /h/x/a becomes ~/x/a.
std::string short_path(std::string_view folder, std::string_view path, std::string_view home) {
  if (auto rel = relative_parts(path, folder)) return *rel;
  if (auto rel = relative_parts(path, home)) return "~/" + *rel;
  return std::string(path);
}

void add_shot(SessionState& state, std::string_view word) {
  if (!is_image_path(word)) return;
  auto p = existing_file_in_folder(state.cwd, word);
  if (!p) return;
  add_to_lists(state, *p, &Round::shots, &SessionState::shots);
}

// Repeats are found by exact text, so callers pass a path that existing_file_in_folder returned.
void add_output(SessionState& state, const std::string& path) {
  add_to_lists(state, path, &Round::outputs, &SessionState::outputs);
}

// Images are left to add_shot.
void note_created_file(SessionState& state, std::string_view word) {
  if (is_image_path(word)) return;
  auto p = existing_file_in_folder(state.cwd, word);
  if (!p) return;
  state.output_paths.insert(*p);
  add_output(state, *p);
}

void note_edited_file(SessionState& state, std::string_view word) {
  // Only a file already taken for an output counts, so the file system is asked nothing about
  // the many edits of other files (each check costs a stat and two realpath walks).
  if (state.output_paths.empty()) return;
  auto resolved = resolve_in_folder(state.cwd, word);
  if (!resolved || !state.output_paths.contains(*resolved)) return;
  auto p = existing_file_in_folder(state.cwd, word);
  if (!p) return;
  // The file may be new to the current round's list, or may have been pushed out of the session's
  // list since it was created.
  add_output(state, *p);
}

// Existence is not checked, so a file may be named before it is written.
void note_named_paths(SessionState& state, std::string_view text) {
  for (const std::string& word : path_words(text, is_document_path)) {
    if (auto p = resolve_in_folder(state.cwd, word)) state.named_paths.insert(*p);
  }
}

void find_outputs(SessionState& state, std::string_view text, bool named_only) {
  // With nothing named in the round no word can pass, so the text need not be walked.
  if ((named_only && state.named_paths.empty()) || state.cwd.empty()) return;
  const Round* round = current_round(state);
  // Times are in milliseconds, so files changed up to two seconds before the start still count:
  // with a start of 100000, a file time of 98000 passes and 97999 does not.
  Time from = (round ? round->started : state.started) - 2000;
  Time to = state.updated;
  for (const std::string& word : path_words(text, is_document_path)) {
    auto p = existing_file_in_folder(state.cwd, word);
    if (!p) continue;
    if (named_only && !state.named_paths.contains(*p)) continue;
    if (auto rel = relative_parts(*p, state.cwd)) {
      bool edited = std::any_of(state.files.begin(), state.files.end(),
                                [&](const FileStat& f) { return f.path == *rel; });
      // An edited file is no new product unless it was already taken for an output.
      if (edited && !state.output_paths.contains(*p)) continue;
    }
    struct stat st {};
    if (::stat(p->c_str(), &st) != 0) continue;
    // Whole milliseconds, rounded down, to match the window's unit: 1 s and 234567890 ns give
    // 1234.
    Time m = static_cast<Time>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    if (from <= m && m <= to) note_created_file(state, *p);
  }
}

}  // namespace hk::sessions
