// notes.h: notes pinned to tasks, agent sessions and project folders.
//
// A note belongs to one owner: a task id that exists, "session:" followed by a Claude Code
// or Codex session key, or "folder:" followed by an absolute folder path. Its markdown is
// stored trimmed, never empty and at most 20,000 characters; the store holds at most 2,000
// notes. An owner's notes are shown by ascending order; a note that joins an owner goes
// after the last one, and orders are never renumbered. Every command here answers on the
// main thread, changes the store under lock_tasks, then saves it before replying; an error
// leaves the store as it was and saves nothing.
//
// Image files of deleted notes are removed only when no remaining note links to them and no
// task's images list them, and only when they are "img-" files directly inside the notes
// folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "tasks/task_store.h"

namespace hk {

inline constexpr std::size_t kMaxNotes = 2000;
inline constexpr std::size_t kMaxNoteChars = 20000;

/// The trimmed text; fails with "Write the note first" or "A note can be up to 20000
/// characters".
[[nodiscard]] std::expected<std::string, std::string> check_note_text(std::string_view md);
/// Whether the text is a task id of the list, a Claude Code or Codex "session:" key, or a
/// "folder:" absolute path.
bool is_valid_owner(std::string_view owner, const std::vector<Task>& tasks);
/// One more than the largest order among the owner's notes, or 1 when it has none.
std::int64_t zuzo_note_order(const std::vector<Note>& notes, std::string_view owner);
/// The targets of every markdown link "](target)" or "](<target>)", trimmed, in order.
std::vector<std::string> note_image_links(std::string_view md);
/// The image files that may be deleted with the leaving notes, sorted and without repeats;
/// the store is the locked store as it is after they left.
std::vector<std::filesystem::path> note_image_files(const TaskStore& store, const std::vector<Note>& leaving);

/// add_note: the new note's JSON, or the refusal sentence.
[[nodiscard]] CommandResult add_note(const std::string& owner, const std::string& kind, const std::string& md);
/// update_note: the changed note's JSON, or "This note no longer exists" and the text's refusals.
[[nodiscard]] CommandResult update_note(const std::string& id, const std::string& md);
/// delete_note: null; its image files go when nothing else uses them.
[[nodiscard]] CommandResult delete_note(const std::string& id);
/// move_note: the moved note (unticked), or with copy a new unticked note for the owner.
[[nodiscard]] CommandResult move_note(const std::string& id, const std::string& owner, bool copy);
/// set_note_checked: null; unknown ids are passed over and the store is saved in every case.
[[nodiscard]] CommandResult set_note_checked(const std::vector<std::string>& ids, bool checked);

}  // namespace hk
