#include "tasks/tasks_file.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

// Far above anything the store can hold (2,000 notes of 20,000 characters and the tasks
// beside them), low enough that reading the file cannot exhaust memory.
constexpr off_t kMaxFileBytes = off_t{512} << 20;

// The pretty text of one value, every line after the first indented by `indent` spaces, as
// the value reads when nested that deep in the file. Strings never hold a raw line feed (the
// writer escapes it), so every line feed of the text is a line break of the layout.
std::string nested(const Json& value, std::size_t indent) {
  std::string flat = to_pretty(value);
  std::string out;
  out.reserve(flat.size() + flat.size() / 8);
  for (char c : flat) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

}  // namespace

std::optional<FileMark> file_mark(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileMark{st.st_dev, st.st_ino, st.st_size,
                  std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<std::optional<TasksFile>, std::string> read_tasks_json(const fs::path& path) {
  auto text = read_regular_file(path, kMaxFileBytes);
  if (!text) {
    const FileError& error = text.error();
    if (error.kind == FileError::Kind::System && error.code == ENOENT) {
      // A link whose target is gone still names something that must not be overwritten.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) return std::unexpected("it is a link to a file that does not exist");
      return std::optional<TasksFile>{};
    }
    // A pipe or a device would block or never end; a folder cannot be a store.
    if (error.kind == FileError::Kind::NotRegular || (error.kind == FileError::Kind::System && error.code == EISDIR)) {
      return std::unexpected("it is not a regular file");
    }
    if (error.kind == FileError::Kind::TooLarge) return std::unexpected(fmt::format("it is larger than {} bytes", kMaxFileBytes));
    return std::unexpected(error.text);
  }
  if (!is_valid_utf8(*text)) return std::unexpected("it is not UTF-8 text");
  auto parsed = parse_tasks_file(*text);
  if (!parsed) return std::unexpected(parsed.error());
  return std::optional<TasksFile>(std::move(*parsed));
}

std::expected<void, std::string> set_tasks_file_aside(const fs::path& path) {
  auto moved = set_aside_broken(path);
  if (!moved) {
    log_line(fmt::format("tasks: could not set {} aside: {}", path.string(), moved.error()));
    return std::unexpected(moved.error());
  }
  log_line(fmt::format("tasks: kept the unreadable file as {}", moved->string()));
  return {};
}

template <class Record, class Write>
TasksFileWriter::Piece<Record>& TasksFileWriter::piece(std::unordered_map<std::string, Piece<Record>>& pieces,
                                                       const Record& record, Write write) {
  auto [it, added] = pieces.try_emplace(record.id);
  Piece<Record>& p = it->second;
  if (added || !(p.record == record)) {
    if (!added && p.used == generation_) last_pieces_whole_ = false;
    p.record = record;
    Json json = write(record);
    p.pretty = nested(json, 4);
    p.compact = to_compact(json);
  }
  if (p.used != generation_) ++pieces_used_;
  p.used = generation_;
  return p;
}

template <class Record>
void TasksFileWriter::forget_unused(std::unordered_map<std::string, Piece<Record>>& pieces) {
  // When every piece was used this time there is nothing to forget, and the walk is skipped.
  if (pieces_used_ == tasks_.size() + notes_.size()) return;
  std::erase_if(pieces, [&](const auto& entry) { return entry.second.used != generation_; });
}

// Appends the list as nlohmann's writer lays it out: "[]" when empty, else one element per
// line at depth two (pretty) or elements joined by bare commas (compact).
template <class Record, class Write, class Add>
void TasksFileWriter::list(Add add, const std::vector<Record>& records,
                           std::unordered_map<std::string, Piece<Record>>& pieces, Write write, bool pretty,
                           std::vector<const Piece<Record>*>* found) {
  if (found) found->clear();
  if (records.empty()) {
    add("[]");
    return;
  }
  add(pretty ? "[\n    " : "[");
  bool first = true;
  for (const auto& record : records) {
    if (!first) add(pretty ? ",\n    " : ",");
    first = false;
    const Piece<Record>& p = piece(pieces, record, write);
    add(pretty ? p.pretty : p.compact);
    if (found) found->push_back(&p);
  }
  add(pretty ? "\n  ]" : "]");
}

namespace {

// The compact list of pieces found before, laid out as list() lays out a compact one.
template <class Piece>
void join_compact(std::string& out, const std::vector<const Piece*>& pieces) {
  if (pieces.empty()) {
    out += "[]";
    return;
  }
  out += "[";
  bool first = true;
  for (const Piece* p : pieces) {
    if (!first) out += ",";
    first = false;
    out += p->compact;
  }
  out += "]";
}

}  // namespace

const std::string& TasksFileWriter::text(const Settings& settings, const std::vector<Task>& tasks,
                                         const std::vector<std::string>& dismissed, const std::vector<Note>& notes) {
  const auto parts = pieces(settings, tasks, dismissed, notes);
  if (parts.size() == 1 && parts.front().data() == file_text_.data()) return file_text_;  // already joined
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string& out = file_text_;
  out.clear();
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

std::span<const std::string_view> TasksFileWriter::pieces(const Settings& settings, const std::vector<Task>& tasks,
                                                          const std::vector<std::string>& dismissed,
                                                          const std::vector<Note>& notes) {
  ++generation_;
  pieces_used_ = 0;
  ++texts_made_;
  last_pieces_whole_ = true;
  head_ = "{\n  \"settings\": " + nested(settings_json(settings), 2) + ",\n  \"tasks\": ";
  middle_ = ",\n  \"dismissed\": " + nested(Json(dismissed), 2) + ",\n  \"notes\": ";
  auto join = [&](auto add) {
    add(head_);
    list(add, tasks, tasks_, task_json, true, &last_tasks_);
    add(middle_);
    list(add, notes, notes_, note_json, true, &last_notes_);
    add("\n}");
  };
  std::vector<std::string_view>& out = file_pieces_;
  out.clear();
  join([&](std::string_view part) { out.push_back(part); });
  if (!last_pieces_whole_) {
    // Two records share an id, so their piece was made twice and the first text is gone:
    // the file is joined again, each piece copied the moment it is made.
    file_text_.clear();
    join([&](std::string_view part) { file_text_ += part; });
    out.assign(1, file_text_);
  }
  forget_unused(tasks_);
  forget_unused(notes_);
  return out;
}

std::string TasksFileWriter::view_text(std::uint64_t version, const Settings& settings, const std::vector<Task>& tasks,
                                       const std::vector<std::string>& dismissed, const std::vector<Note>& notes,
                                       const std::optional<std::string>& save_error) {
  ++generation_;
  pieces_used_ = 0;
  std::string out = std::move(spare_view_);
  out.clear();
  out.reserve(last_view_size_ + 4096);
  out += "{\"version\":" + std::to_string(version) + ",\"settings\":" + to_compact(settings_json(settings)) +
         ",\"tasks\":";
  auto add = [&](std::string_view part) { out += part; };
  list<Task>(add, tasks, tasks_, task_json, false, nullptr);
  out += ",\"dismissed\":" + to_compact(Json(dismissed)) + ",\"notes\":";
  list<Note>(add, notes, notes_, note_json, false, nullptr);
  out += ",\"saveError\":" + to_compact(save_error ? Json(*save_error) : Json(nullptr)) + "}";
  forget_unused(tasks_);
  forget_unused(notes_);
  // The pieces of the last text() may be gone now.
  last_tasks_.clear();
  last_notes_.clear();
  last_pieces_whole_ = false;
  last_view_size_ = out.size();
  return out;
}

std::string TasksFileWriter::view_text_after_text(std::uint64_t version, const Settings& settings,
                                                  const std::vector<Task>& tasks,
                                                  const std::vector<std::string>& dismissed,
                                                  const std::vector<Note>& notes,
                                                  const std::optional<std::string>& save_error) {
  // Two records with one id share a piece, which then holds the later one only.
  if (!last_pieces_whole_) return view_text(version, settings, tasks, dismissed, notes, save_error);
  std::string out = std::move(spare_view_);
  out.clear();
  out.reserve(last_view_size_ + 4096);
  out += "{\"version\":" + std::to_string(version) + ",\"settings\":" + to_compact(settings_json(settings)) +
         ",\"tasks\":";
  join_compact(out, last_tasks_);
  out += ",\"dismissed\":" + to_compact(Json(dismissed)) + ",\"notes\":";
  join_compact(out, last_notes_);
  out += ",\"saveError\":" + to_compact(save_error ? Json(*save_error) : Json(nullptr)) + "}";
  last_view_size_ = out.size();
  return out;
}

void TasksFileWriter::give_back(std::string view) {
  if (view.capacity() > spare_view_.capacity()) spare_view_ = std::move(view);
}

}  // namespace hk
