#include "tasks/notes.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/text.h"
#include "core/time.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

const std::string kNoteGone = "This note no longer exists";
const std::string kNoOwner = "This card cannot have notes";

std::string too_many_notes() { return fmt::format("Harborkit keeps at most {} notes", kMaxNotes); }

Note* find_note(TaskStore& store, std::string_view id) {
  auto it = std::find_if(store.notes.begin(), store.notes.end(), [&](const Note& n) { return n.id == id; });
  return it == store.notes.end() ? nullptr : &*it;
}

// A generated image name: "img-" and then only ASCII letters, digits, "-" and ".".
bool is_image_name(const std::string& name) {
  if (name.size() <= 3 || !name.starts_with("img-") || !is_valid_utf8(name)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Paths are compared in their lexical normal form, so "/c/notes/./img-1.png" still counts as
// a use of "/c/notes/img-1.png".
std::string path_key(std::string_view path) { return fs::path(path).lexically_normal().string(); }

}  // namespace

std::expected<std::string, std::string> check_note_text(std::string_view md) {
  std::string_view text = trim(md);
  if (text.empty()) return std::unexpected("Write the note first");
  if (count_chars(text) > kMaxNoteChars) return std::unexpected(fmt::format("A note can be up to {} characters", kMaxNoteChars));
  return std::string(text);
}

bool is_valid_owner(std::string_view owner, const std::vector<Task>& tasks) {
  if (owner.size() > 6 && owner.starts_with("folder:")) {
    std::string_view folder = owner.substr(7);
    return !folder.empty() && folder.size() <= 1024 && folder.front() == '/' &&
           folder.find('\0') == std::string_view::npos;
  }
  if (owner.size() >= 8 && owner.starts_with("session:")) {
    std::string_view key = owner.substr(8);
    return !key.starts_with("task:") && is_session_key(key);
  }
  return std::any_of(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == owner; });
}

std::int64_t zuzo_note_order(const std::vector<Note>& notes, std::string_view owner) {
  std::optional<std::int64_t> largest;
  for (const auto& note : notes) {
    if (note.owner == owner && (!largest || note.order > *largest)) largest = note.order;
  }
  if (!largest) return 1;
  // An order read from a file may already be the largest number there is; the note then
  // shares the last place instead of wrapping around to the first.
  if (*largest == std::numeric_limits<std::int64_t>::max()) return *largest;
  return *largest + 1;
}

std::vector<std::string> note_image_links(std::string_view md) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t open = md.find("](", pos);
    if (open == std::string_view::npos) break;
    std::size_t start = open + 2;
    char close = ')';
    if (start < md.size() && md[start] == '<') {
      close = '>';
      start += 1;
    }
    std::size_t end = md.find(close, start);
    if (end == std::string_view::npos) break;
    out.emplace_back(trim(md.substr(start, end - start)));
    pos = end + 1;
  }
  return out;
}

std::vector<fs::path> note_image_files(const TaskStore& store, const std::vector<Note>& leaving) {
  // Without a loaded store there is no notes folder, and a relative one would name a folder
  // of whatever the working directory happens to be.
  if (store.config_dir.empty()) return {};
  const fs::path notes_dir = store.config_dir / "notes";
  std::set<std::string> in_use;
  for (const auto& note : store.notes) {
    for (const auto& target : note_image_links(note.md)) in_use.insert(path_key(target));
  }
  // A task keeps the pictures it was given to show its agent, whether or not a note still
  // links to them.
  for (const auto& task : store.tasks) {
    for (const auto& image : task.images) in_use.insert(path_key(image));
  }
  std::vector<fs::path> out;
  for (const auto& note : leaving) {
    for (const auto& target : note_image_links(note.md)) {
      if (in_use.contains(path_key(target))) continue;
      fs::path file(target);
      if (!file.has_parent_path() || file.parent_path() != notes_dir) continue;
      if (!is_image_name(file.filename().string())) continue;
      out.push_back(std::move(file));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

CommandResult add_note(const std::string& owner, const std::string& kind, const std::string& md) {
  auto text = check_note_text(md);
  if (!text) return std::unexpected(text.error());
  if (kind != "text" && kind != "link" && kind != "image") return std::unexpected("Unknown note kind " + kind);
  Note note;
  {
    auto store = lock_tasks();
    if (!is_valid_owner(owner, store->tasks)) return std::unexpected(kNoOwner);
    if (store->notes.size() >= kMaxNotes) return std::unexpected(too_many_notes());
    note.id = next_id(*store, "n");
    note.owner = owner;
    note.kind = kind;
    note.md = std::move(*text);
    note.created = now_ms();
    note.order = zuzo_note_order(store->notes, owner);
    store->notes.push_back(note);
  }
  save_tasks();
  return note_json(note);
}

CommandResult update_note(const std::string& id, const std::string& md) {
  auto text = check_note_text(md);
  if (!text) return std::unexpected(text.error());
  Note note;
  {
    auto store = lock_tasks();
    Note* found = find_note(*store, id);
    if (!found) return std::unexpected(kNoteGone);
    found->md = std::move(*text);
    note = *found;
    mark_notes_edited(*store, {static_cast<std::size_t>(found - store->notes.data())});
  }
  save_tasks();
  return note_json(note);
}

CommandResult delete_note(const std::string& id) {
  std::vector<fs::path> files;
  {
    auto store = lock_tasks();
    auto it = std::find_if(store->notes.begin(), store->notes.end(), [&](const Note& n) { return n.id == id; });
    if (it == store->notes.end()) return std::unexpected(kNoteGone);
    Note removed = std::move(*it);
    store->notes.erase(it);
    files = note_image_files(*store, {removed});
  }
  // A file that is already gone or cannot be removed is no reason to keep the note.
  for (const auto& file : files) (void)::unlink(file.c_str());
  save_tasks();
  return Json(nullptr);
}

CommandResult move_note(const std::string& id, const std::string& owner, bool copy) {
  Note answer;
  {
    auto store = lock_tasks();
    if (!is_valid_owner(owner, store->tasks)) return std::unexpected(kNoOwner);
    Note* found = find_note(*store, id);
    if (!found) return std::unexpected(kNoteGone);
    const std::int64_t order = zuzo_note_order(store->notes, owner);
    if (copy) {
      if (store->notes.size() >= kMaxNotes) return std::unexpected(too_many_notes());
      Note fresh;
      fresh.owner = owner;
      fresh.kind = found->kind;
      fresh.md = found->md;
      fresh.order = order;
      fresh.id = next_id(*store, "n");  // found stays valid: the list has not grown yet
      fresh.created = now_ms();
      store->notes.push_back(fresh);
      answer = std::move(fresh);
    } else {
      found->owner = owner;
      found->order = order;
      found->checked = false;
      found->sent = false;
      answer = *found;
      mark_notes_edited(*store, {static_cast<std::size_t>(found - store->notes.data())});
    }
  }
  save_tasks();
  return note_json(answer);
}

CommandResult set_note_checked(const std::vector<std::string>& ids, bool checked) {
  if (ids.empty()) return std::unexpected(std::string("No note was named"));
  {
    auto store = lock_tasks();
    const std::set<std::string_view> wanted(ids.begin(), ids.end());
    std::vector<std::size_t> matched;
    for (std::size_t at = 0; at < store->notes.size(); ++at) {
      Note& note = store->notes[at];
      if (!wanted.contains(note.id)) continue;
      note.checked = checked;
      matched.push_back(at);
    }
    // Some notes may have gone since the page listed them; only when none is left is there
    // nothing done to report.
    if (matched.empty()) return std::unexpected(ids.size() == 1 ? kNoteGone : std::string("None of these notes exists any more"));
    mark_notes_edited(*store, std::move(matched));
  }
  save_tasks();
  return Json(nullptr);
}

}  // namespace hk
