#include "owners/transcript_edits.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/time.h"
#include "programs/git_parsers.h"
#include "sessions/registry.h"

namespace hk::owners {

namespace fs = std::filesystem;
namespace dom = simdjson::dom;

namespace {

constexpr std::string_view kClaudeMarker = "\"toolUseResult\"";
constexpr std::string_view kPatchBegin = "*** Begin Patch";
constexpr std::string_view kPatchEnd = "*** End Patch";
// Bytes read from a transcript at a time: memory follows the longest line, not the file.
constexpr std::size_t kEditReadChunk = 4 << 20;
// A cache entry's partial line keeps at most this much spare room between reads.
constexpr std::size_t kKeptLeftover = 64 << 10;
// Patch texts may arrive as JSON inside a JSON string, inside another one, and so on; outside
// input decides how deep, so the walk stops at a fixed depth.
constexpr int kMaxStringNesting = 8;
constexpr std::size_t kMaxWalkDepth = kMaxJsonDepth;

// One transcript's edits so far. Its own mutex guards every member; it is taken while the
// file is read and the edits copied, and never together with another entry's or the map's.
struct TranscriptEdits {
  std::mutex mutex;
  std::string leftover;  // bytes after the last line break read
  std::vector<FileEdit> edits;
  std::uint64_t offset = 0;
};

// The process-wide TranscriptEditCache. Its mutex guards the map alone and is held only for
// a lookup or a removal, never while a file is read.
struct EditCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<TranscriptEdits>> entries;
};

EditCache& cache() {
  static EditCache* c = new EditCache();
  return *c;
}

std::shared_ptr<TranscriptEdits> cache_entry(const std::string& path) {
  EditCache& c = cache();
  std::lock_guard lock(c.mutex);
  auto& entry = c.entries[path];
  if (!entry) entry = std::make_shared<TranscriptEdits>();
  return entry;
}

void drop_cache_entry(const std::string& path) {
  EditCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.erase(path);
}

std::int64_t record_time(dom::object record) {
  std::string_view stamp;
  if (record["timestamp"].get_string().get(stamp) != simdjson::SUCCESS) return 0;
  return parse_rfc3339(stamp).value_or(0);
}

void split_content_lines(std::string_view content, std::vector<std::string>& out) {
  if (content.empty()) return;
  if (content.ends_with('\n')) content.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t nl = content.find('\n', start);
    std::string_view line = content.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

dom::parser& line_parser() {
  thread_local dom::parser parser;
  return parser;
}

// Moves the current edit into the list when it has a line; leaves it empty.
void push_edit_if_any(std::optional<FileEdit>& current, std::vector<FileEdit>& out) {
  if (current && (!current->removed.empty() || !current->added.empty())) out.push_back(std::move(*current));
  current.reset();
}

void patch_edits(std::string_view text, const std::string& cwd, std::int64_t time, std::vector<FileEdit>& out) {
  std::size_t begin = text.find(kPatchBegin);
  if (begin == std::string_view::npos) return;
  text = text.substr(begin);
  if (std::size_t end = text.find(kPatchEnd); end != std::string_view::npos) text = text.substr(0, end);
  std::optional<FileEdit> current;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (std::string_view header : {std::string_view("*** Update File: "), std::string_view("*** Add File: ")}) {
      if (!line.starts_with(header)) continue;
      push_edit_if_any(current, out);
      current = FileEdit{resolve_path(cwd, trim(line.substr(header.size()))), {}, {}, time, false};
      line = {};
    }
    if (line.starts_with("*** Delete File: ")) {
      push_edit_if_any(current, out);
      out.push_back(FileEdit{resolve_path(cwd, trim(line.substr(17))), {}, {}, time, true});
      continue;
    }
    if (line.starts_with("@@")) {
      if (current && (!current->removed.empty() || !current->added.empty())) {
        std::string path = current->path;
        out.push_back(std::move(*current));
        current = FileEdit{std::move(path), {}, {}, time, false};
      }
      continue;
    }
    if (!current || line.empty()) continue;
    if (line.front() == '+') current->added.emplace_back(line.substr(1));
    else if (line.front() == '-') current->removed.emplace_back(line.substr(1));
  }
  push_edit_if_any(current, out);
}

void collect_patch_texts(dom::element value, std::vector<std::string>& out, std::size_t depth, int nesting) {
  if (depth > kMaxWalkDepth) return;
  switch (value.type()) {
    case dom::element_type::ARRAY:
      for (dom::element item : dom::array(value)) collect_patch_texts(item, out, depth + 1, nesting);
      return;
    case dom::element_type::OBJECT:
      for (dom::key_value_pair member : dom::object(value)) collect_patch_texts(member.value, out, depth + 1, nesting);
      return;
    case dom::element_type::STRING: {
      std::string_view text = std::string_view(value);
      if (text.find(kPatchBegin) == std::string_view::npos) return;
      if (nesting < kMaxStringNesting) {
        // A fresh parser: the outer document stays valid while the inner one is walked.
        dom::parser inner;
        dom::element parsed;
        if (inner.parse(text.data(), text.size(), true).get(parsed) == simdjson::SUCCESS &&
            (parsed.is_array() || parsed.is_object())) {
          collect_patch_texts(parsed, out, depth + 1, nesting + 1);
          return;
        }
      }
      out.emplace_back(text);
      return;
    }
    default:
      return;
  }
}

bool parse_line(std::string_view line, dom::object& record) {
  dom::element doc;
  auto error = line_parser().parse(line.data(), line.size(), true).get(doc);
  if (error == simdjson::UTF8_ERROR) {
    // Bytes that are not UTF-8 are replaced and the line is read all the same; the parsed
    // document keeps its own copy of every string, so the replaced text may go at once.
    const std::string lossy = utf8_lossy(line);
    error = line_parser().parse(lossy.data(), lossy.size(), true).get(doc);
  }
  if (error != simdjson::SUCCESS) return false;
  return doc.get_object().get(record) == simdjson::SUCCESS;
}

// The examined lines of a complete part: those holding the agent's marker. The marker is
// searched in the whole part, so the lines without it are never split out one by one.
template <class Examine>
void marked_lines(std::string_view complete, std::string_view marker, Examine&& examine) {
  std::size_t from = 0;
  while (from < complete.size()) {
    const void* hit = ::memmem(complete.data() + from, complete.size() - from, marker.data(), marker.size());
    if (!hit) return;
    std::size_t at = static_cast<const char*>(hit) - complete.data();
    std::size_t line_start = complete.rfind('\n', at);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::size_t line_end = complete.find('\n', at);
    if (line_end == std::string_view::npos) line_end = complete.size();
    examine(complete.substr(line_start, line_end - line_start));
    from = line_end + 1;
  }
}

void examine_complete(std::string_view complete, const SessionSource& source, std::vector<FileEdit>& out) {
  if (source.agent == AgentKind::Claude) {
    marked_lines(complete, kClaudeMarker, [&](std::string_view line) { claude_line_edits(line, out); });
  } else {
    marked_lines(complete, kPatchBegin, [&](std::string_view line) { codex_line_edits(line, source.cwd, out); });
  }
}

// Reads what the file gained since the entry's offset, chunk by chunk, under the entry's own
// lock; copies the edits out at the end.
void read_transcript_edits(const std::string& path, const SessionSource& source, std::vector<FileEdit>& out) {
  auto fd = open_regular_file(path);
  if (!fd) {
    if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) drop_cache_entry(path);
    return;
  }
  struct stat st {};
  std::uint64_t size = ::fstat(fd->get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  auto entry = cache_entry(path);
  std::lock_guard lock(entry->mutex);
  if (size < entry->offset) {
    entry->leftover.clear();
    entry->edits.clear();
    entry->offset = 0;
  }
  std::string chunk;
  while (entry->offset < size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kEditReadChunk, size - entry->offset));
    chunk.resize(want);
    ssize_t got = ::pread(fd->get(), chunk.data(), want, static_cast<off_t>(entry->offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a failed read leaves the entry as it was; the bytes are tried again
    chunk.resize(static_cast<std::size_t>(got));
    entry->offset += static_cast<std::uint64_t>(got);
    std::size_t last_nl = chunk.rfind('\n');
    if (last_nl == std::string::npos) {
      entry->leftover += chunk;
      continue;
    }
    std::string_view complete = std::string_view(chunk).substr(0, last_nl + 1);
    if (!entry->leftover.empty()) {
      // Only the line the leftover begins is joined; the rest is examined where it lies, so
      // the entry never keeps a buffer the size of a chunk.
      std::size_t first_nl = complete.find('\n');
      entry->leftover.append(complete.substr(0, first_nl + 1));
      examine_complete(entry->leftover, source, entry->edits);
      complete.remove_prefix(first_nl + 1);
    }
    examine_complete(complete, source, entry->edits);
    entry->leftover.assign(chunk, last_nl + 1);
    if (entry->leftover.capacity() > kKeptLeftover && entry->leftover.size() <= kKeptLeftover) {
      entry->leftover.shrink_to_fit();
    }
  }
  out.insert(out.end(), entry->edits.begin(), entry->edits.end());
}

std::vector<std::string> subagent_files(const std::string& transcript) {
  fs::path path(transcript);
  fs::path folder = path.parent_path() / path.stem() / "subagents";
  std::vector<std::string> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".jsonl") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool leads(const std::vector<std::string>& root, const std::vector<std::string>& folder) {
  return folder.size() >= root.size() && std::equal(root.begin(), root.end(), folder.begin());
}

}  // namespace

void claude_line_edits(std::string_view line, std::vector<FileEdit>& out) {
  dom::object record;
  if (!parse_line(line, record)) return;
  dom::object result;
  std::string_view file_path;
  if (record["toolUseResult"].get_object().get(result) != simdjson::SUCCESS) return;
  if (result["filePath"].get_string().get(file_path) != simdjson::SUCCESS) return;
  std::int64_t time = record_time(record);
  bool appended = false;
  dom::array hunks;
  if (result["structuredPatch"].get_array().get(hunks) == simdjson::SUCCESS) {
    for (dom::element hunk : hunks) {
      FileEdit edit{std::string(file_path), {}, {}, time, false};
      dom::array lines;
      if (hunk.is_object() && hunk["lines"].get_array().get(lines) == simdjson::SUCCESS) {
        for (dom::element item : lines) {
          std::string_view text;
          if (item.get_string().get(text) != simdjson::SUCCESS || text.empty()) continue;
          if (text.front() == '+') edit.added.emplace_back(text.substr(1));
          else if (text.front() == '-') edit.removed.emplace_back(text.substr(1));
        }
      }
      if (edit.added.empty() && edit.removed.empty()) continue;
      out.push_back(std::move(edit));
      appended = true;
    }
  }
  std::string_view type, content;
  if (appended || result["type"].get_string().get(type) != simdjson::SUCCESS || type != "create") return;
  if (result["content"].get_string().get(content) != simdjson::SUCCESS) return;
  FileEdit created{std::string(file_path), {}, {}, time, false};
  split_content_lines(content, created.added);
  out.push_back(std::move(created));
}

void codex_line_edits(std::string_view line, const std::string& cwd, std::vector<FileEdit>& out) {
  dom::object record;
  if (!parse_line(line, record)) return;
  std::int64_t time = record_time(record);
  dom::object o = record;
  std::string_view type;
  if (o["type"].get_string().get(type) == simdjson::SUCCESS && type == "response_item") {
    if (o["payload"].get_object().get(o) != simdjson::SUCCESS) return;
    if (o["type"].get_string().get(type) != simdjson::SUCCESS) return;
  } else if (o["type"].get_string().get(type) != simdjson::SUCCESS) {
    return;
  }
  if (type != "function_call" && type != "custom_tool_call" && type != "local_shell_call") return;
  std::vector<std::string> texts;
  for (dom::key_value_pair member : o) collect_patch_texts(member.value, texts, 1, 0);
  for (const std::string& text : texts) patch_edits(text, cwd, time, out);
}

std::string resolve_path(std::string_view base, std::string_view path) {
  std::string joined = path.starts_with('/') ? std::string(path) : std::string(base) + "/" + std::string(path);
  bool rooted = joined.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view part : split(joined, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

std::vector<SessionSource> sessions_in(const std::vector<std::string>& roots) {
  std::vector<std::vector<std::string>> root_parts;
  for (const auto& root : roots) root_parts.push_back(path_parts(root));
  std::vector<SessionSource> chosen;
  auto registry = sessions::sessions_registry();
  for (const auto& [id, session] : registry->sessions) {
    if (session.cwd.empty()) continue;
    auto parts = path_parts(session.cwd);
    if (!std::any_of(root_parts.begin(), root_parts.end(), [&](const auto& r) { return leads(r, parts); })) continue;
    chosen.push_back(SessionSource{session.agent, session.path, session.cwd, session.title, session.round_starts,
                                   session.rounds_cut});
  }
  return chosen;
}

SessionEdits session_edits(const SessionSource& source) {
  SessionEdits edits{source.path, source.title, source.round_starts, {}, source.rounds_cut, source.agent};
  read_transcript_edits(source.path, source, edits.edits);
  if (source.agent == AgentKind::Claude) {
    for (const std::string& file : subagent_files(source.path)) read_transcript_edits(file, source, edits.edits);
  }
  return edits;
}

std::vector<SessionEdits> sessions_edits_for_repo(const std::string& root) {
  std::vector<std::string> roots{root};
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (!ec) roots.push_back(canonical.string());
  std::vector<SessionSource> sources = sessions_in(roots);
  std::vector<SessionEdits> out(sources.size());
  // Sessions are read side by side: each file has its own lock, so only the first read of a
  // big transcript costs time, and that is spread over a few threads.
  unsigned threads = std::min<unsigned>(static_cast<unsigned>(sources.size()), 4);
  if (threads <= 1) {
    for (std::size_t i = 0; i < sources.size(); ++i) out[i] = session_edits(sources[i]);
    return out;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::function<void()>> readers(threads, [&] {
    for (std::size_t i = next++; i < sources.size(); i = next++) out[i] = session_edits(sources[i]);
  });
  run_all(std::move(readers));
  return out;
}

std::size_t cached_transcripts() {
  EditCache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.entries.size();
}

void reset_transcript_edit_cache() {
  EditCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.clear();
}

}  // namespace hk::owners
