#include "tasks/tasks_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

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

namespace {

// Appends the list as nlohmann's writer lays it out: "[]" when empty, else one element per
// line at depth two (pretty) or elements joined by bare commas (compact); text gives each
// element's JSON.
template <class Add, class Items, class Text>
void lay_out(Add add, const Items& items, bool pretty, Text text) {
  if (items.empty()) {
    add("[]");
    return;
  }
  add(pretty ? "[\n    " : "[");
  bool first = true;
  for (const auto& item : items) {
    if (!first) add(pretty ? ",\n    " : ",");
    first = false;
    add(text(item));
  }
  add(pretty ? "\n  ]" : "]");
}

// Makes the piece's texts again from the record it now stands for.
template <class Piece, class Record, class Write>
void remake(Piece& p, const Record& record, Write write) {
  p.record = record;
  Json json = write(record);
  p.pretty = nested(json, 4);
  p.compact = to_compact(json);
}

}  // namespace

template <class Record, class Write>
TasksFileWriter::Piece<Record>& TasksFileWriter::piece(std::unordered_map<std::string, Piece<Record>>& pieces,
                                                       const Record& record, Write write) {
  auto [it, added] = pieces.try_emplace(record.id);
  Piece<Record>& p = it->second;
  // Two records of one id share a piece: when they differ the first one's text is gone, and
  // even when they agree an edit of one would show in both, so neither is built on later.
  if (!added && p.used == generation_) last_pieces_whole_ = false;
  if (added || !(p.record == record)) remake(p, record, write);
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

template <class Record, class Write, class Add>
void TasksFileWriter::list(Add add, const std::vector<Record>& records,
                           std::unordered_map<std::string, Piece<Record>>& pieces, Write write, bool pretty,
                           std::vector<Piece<Record>*>* found) {
  if (found) found->clear();
  lay_out(add, records, pretty, [&](const Record& record) -> std::string_view {
    Piece<Record>& p = piece(pieces, record, write);
    if (found) found->push_back(&p);
    return pretty ? p.pretty : p.compact;
  });
}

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
  view_follows_pieces_ = false;
  make_head_and_middle(settings, dismissed);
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

void TasksFileWriter::make_head_and_middle(const Settings& settings, const std::vector<std::string>& dismissed) {
  head_ = "{\n  \"settings\": " + nested(settings_json(settings), 2) + ",\n  \"tasks\": ";
  middle_ = ",\n  \"dismissed\": " + nested(Json(dismissed), 2) + ",\n  \"notes\": ";
}

std::span<const std::string_view> TasksFileWriter::pieces_after_note_edits(const Settings& settings,
                                                                           const std::vector<Task>& tasks,
                                                                           const std::vector<std::string>& dismissed,
                                                                           const std::vector<Note>& notes,
                                                                           std::span<const std::size_t> edited) {
  auto builds_on_last = [&] {
    if (!last_pieces_whole_ || last_tasks_.size() != tasks.size() || last_notes_.size() != notes.size()) return false;
    return std::all_of(edited.begin(), edited.end(),
                       [&](std::size_t at) { return at < notes.size() && last_notes_[at]->record.id == notes[at].id; });
  };
  if (!builds_on_last()) return pieces(settings, tasks, dismissed, notes);
  ++texts_made_;
  for (std::size_t at : edited) {
    Piece<Note>& p = *last_notes_[at];
    if (!(p.record == notes[at])) remake(p, notes[at], note_json);
  }
  view_edits_.insert(view_edits_.end(), edited.begin(), edited.end());
  // The settings and the dismissed list are small; making them again costs less than a rule
  // about when they may have changed.
  make_head_and_middle(settings, dismissed);
  // Every other piece is where the last call found it, each used once, so only the list of
  // texts is laid out again (a remade piece's text has moved).
  std::vector<std::string_view>& out = file_pieces_;
  out.clear();
  auto add = [&](std::string_view part) { out.push_back(part); };
  auto pretty = [](const auto* p) -> std::string_view { return p->pretty; };
  add(head_);
  lay_out(add, last_tasks_, true, pretty);
  add(middle_);
  lay_out(add, last_notes_, true, pretty);
  add("\n}");
  return out;
}

std::string TasksFileWriter::view_text(std::uint64_t version, const Settings& settings, const std::vector<Task>& tasks,
                                       const std::vector<std::string>& dismissed, const std::vector<Note>& notes,
                                       const std::optional<std::string>& save_error) {
  ++generation_;
  pieces_used_ = 0;
  view_follows_pieces_ = false;
  spare_is_last_view_ = false;
  view_layout_.data = nullptr;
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
  const std::string head =
      "{\"version\":" + std::to_string(version) + ",\"settings\":" + to_compact(settings_json(settings)) + ",\"tasks\":";
  const std::string middle = ",\"dismissed\":" + to_compact(Json(dismissed)) + ",\"notes\":";
  const std::string tail = ",\"saveError\":" + to_compact(save_error ? Json(*save_error) : Json(nullptr)) + "}";
  std::string out = std::move(spare_view_);
  const bool patchable = std::exchange(spare_is_last_view_, false) && view_follows_pieces_;
  if (!patchable || !patch_view(out, head, middle, tail)) {
    ViewLayout& layout = view_layout_;
    layout.note_at.clear();
    layout.note_size.clear();
    out.clear();
    out.reserve(last_view_size_ + 4096);
    auto add = [&](std::string_view part) { out += part; };
    auto compact = [](const auto* p) -> std::string_view { return p->compact; };
    out += head;
    layout.head = out.size();
    lay_out(add, last_tasks_, false, compact);
    layout.middle_at = out.size();
    out += middle;
    layout.middle = middle.size();
    lay_out(add, last_notes_, false, [&](const Piece<Note>* p) -> std::string_view {
      layout.note_at.push_back(out.size());
      layout.note_size.push_back(p->compact.size());
      return p->compact;
    });
    layout.notes_end = out.size();
    out += tail;
  }
  view_edits_.clear();
  view_follows_pieces_ = true;
  view_layout_.data = out.data();
  view_layout_.size = out.size();
  last_view_size_ = out.size();
  return out;
}

bool TasksFileWriter::patch_view(std::string& view, const std::string& head, const std::string& middle,
                                 const std::string& tail) {
  ViewLayout& layout = view_layout_;
  // The tasks' list stays where it was only when the head keeps its length, and the notes'
  // places only when the text between the lists is the same.
  if (view.size() != layout.size || head.size() != layout.head || layout.note_at.size() != last_notes_.size() ||
      view.compare(layout.middle_at, layout.middle, middle) != 0) {
    return false;
  }
  std::sort(view_edits_.begin(), view_edits_.end());
  view_edits_.erase(std::unique(view_edits_.begin(), view_edits_.end()), view_edits_.end());
  if (!view_edits_.empty() && view_edits_.back() >= last_notes_.size()) return false;
  view.replace(0, head.size(), head);
  // From the last edit to the first, so that each one's place is still the one noted.
  for (auto it = view_edits_.rbegin(); it != view_edits_.rend(); ++it) {
    view.replace(layout.note_at[*it], layout.note_size[*it], last_notes_[*it]->compact);
  }
  std::ptrdiff_t shift = 0;
  auto edit = view_edits_.begin();
  for (std::size_t i = 0; i < layout.note_at.size(); ++i) {
    layout.note_at[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(layout.note_at[i]) + shift);
    if (edit == view_edits_.end() || *edit != i) continue;
    ++edit;
    const std::size_t now = last_notes_[i]->compact.size();
    shift += static_cast<std::ptrdiff_t>(now) - static_cast<std::ptrdiff_t>(layout.note_size[i]);
    layout.note_size[i] = now;
  }
  layout.notes_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(layout.notes_end) + shift);
  view.resize(layout.notes_end);
  view += tail;
  return true;
}

void TasksFileWriter::give_back(std::string view) {
  // Only the last view built, unchanged, can be patched into the next one.
  if (view.data() == view_layout_.data && view.size() == view_layout_.size) {
    spare_view_ = std::move(view);
    spare_is_last_view_ = true;
    return;
  }
  if (view.capacity() > spare_view_.capacity()) {
    spare_view_ = std::move(view);
    spare_is_last_view_ = false;
  }
}

}  // namespace hk
