// tasks_file.h: tasks.json on disk.
//
// Reading refuses a file that is not a regular file, is larger than any store this
// application writes, is not UTF-8 or does not parse; such a file is moved aside to
// "tasks.json.broken-{ms}" before anything can overwrite it, at start and before every save
// alike. A save checks the file first only when it is not the one this process last read or
// wrote (its device, inode, size and change time differ), so the check costs one stat in
// the common case.
//
// Every change rewrites the file whole and sends the whole store to the page, and with
// thousands of records serializing all of them again costs several times more than writing
// the bytes. TasksFileWriter keeps each task's and note's text from the previous save (as
// the file and as the view show it), keyed by id together with the record it was made
// from, and serializes only the records that differ; the pieces join into exactly the texts
// that tasks_file_text and the view's JSON give for the same content. When the store knows
// that only some notes changed in place (a tick, an edit), even the comparing is skipped:
// those notes are made again, and the view sent before is patched where they lie in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tasks/task_records.h"

namespace hk {

/// A file's identity and version as stat reports them.
struct FileMark {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileMark&) const = default;
};

/// The mark of the file at path (links followed), or none when it does not exist or cannot
/// be looked at.
std::optional<FileMark> file_mark(const std::filesystem::path& path);

/// Reads tasks.json: none when it does not exist; fails with the reason it cannot be used
/// ("it is not UTF-8 text", the parser's or the record reader's text, …).
[[nodiscard]] std::expected<std::optional<TasksFile>, std::string> read_tasks_json(const std::filesystem::path& path);

/// Moves an unreadable tasks.json aside and logs where it went; fails with the system's
/// reason (also logged) when it could not be moved.
[[nodiscard]] std::expected<void, std::string> set_tasks_file_aside(const std::filesystem::path& path);

/// Builds the text of tasks.json and the compact JSON of the TasksView, reusing the text of
/// records that did not change since the previous call. Not thread-safe: it lives inside the
/// task store, under its lock.
class TasksFileWriter {
 public:
  /// The text of tasks.json; valid until the next call.
  const std::string& text(const Settings& settings, const std::vector<Task>& tasks,
                          const std::vector<std::string>& dismissed, const std::vector<Note>& notes);
  /// The same text as the pieces it is joined from, so that a save writes them without first
  /// copying megabytes into one string; valid until the next call.
  std::span<const std::string_view> pieces(const Settings& settings, const std::vector<Task>& tasks,
                                           const std::vector<std::string>& dismissed, const std::vector<Note>& notes);
  /// The same pieces when, since the last pieces() call, only the notes at these places in the
  /// list changed, and only in their fields (no note came, went or moved): the caller knows
  /// this, so the other records are neither looked up nor compared again. When the last call
  /// left no pieces to build on (a view_text() came between, two records shared an id, a list
  /// changed its length or a place names another note now) it does what pieces() does.
  std::span<const std::string_view> pieces_after_note_edits(const Settings& settings, const std::vector<Task>& tasks,
                                                            const std::vector<std::string>& dismissed,
                                                            const std::vector<Note>& notes,
                                                            std::span<const std::size_t> edited);
  std::string view_text(std::uint64_t version, const Settings& settings, const std::vector<Task>& tasks,
                        const std::vector<std::string>& dismissed, const std::vector<Note>& notes,
                        const std::optional<std::string>& save_error);
  /// The same view, for the records given to the last text() call, which must not have
  /// changed since (a save builds both under one hold of the store's lock): the pieces text()
  /// found are joined as they are, without looking each record up and comparing it again.
  std::string view_text_after_text(std::uint64_t version, const Settings& settings, const std::vector<Task>& tasks,
                                   const std::vector<std::string>& dismissed, const std::vector<Note>& notes,
                                   const std::optional<std::string>& save_error);
  /// Takes back a view's text once it was sent, so that the next view is built in its memory
  /// instead of faulting in megabytes of fresh pages.
  void give_back(std::string view);
  /// Counts the calls of text(), so a caller can tell whether one happened.
  std::uint64_t texts_made() const { return texts_made_; }

 private:
  template <class Record>
  struct Piece {
    Record record;
    std::string pretty;   // the record's pretty JSON, indented to its place in the file
    std::string compact;  // the record's compact JSON, as the view holds it
    std::uint64_t used = 0;
  };
  template <class Record, class Write>
  Piece<Record>& piece(std::unordered_map<std::string, Piece<Record>>& pieces, const Record& record, Write write);
  template <class Record, class Write, class Add>
  void list(Add add, const std::vector<Record>& records, std::unordered_map<std::string, Piece<Record>>& pieces,
            Write write, bool pretty, std::vector<Piece<Record>*>* found);
  template <class Record>
  void forget_unused(std::unordered_map<std::string, Piece<Record>>& pieces);

  std::unordered_map<std::string, Piece<Task>> tasks_;
  std::unordered_map<std::string, Piece<Note>> notes_;
  std::uint64_t generation_ = 0;
  std::size_t pieces_used_ = 0;  // the pieces of either kind used in this generation
  std::string file_text_;  // kept between saves so a large file does not fault in fresh memory each time
  std::vector<std::string_view> file_pieces_;  // the last pieces(), pointing into the pieces below
  std::string head_;    // the file's text before its tasks
  std::string middle_;  // between its tasks and its notes
  std::size_t last_view_size_ = 0;
  std::string spare_view_;  // a sent view's memory, for the next one
  // The head and middle of the file, made again from the settings and the dismissed list.
  void make_head_and_middle(const Settings& settings, const std::vector<std::string>& dismissed);

  // Where the parts of the last view built from the pieces lie in its text. When that text
  // comes back unchanged and only note edits came since, the next view is the same text with
  // those notes, the head and the end written over, instead of megabytes joined again.
  struct ViewLayout {
    const char* data = nullptr;  // the text's memory, to know it when it is given back
    std::size_t size = 0;
    std::size_t head = 0;                   // up to the tasks' list
    std::size_t middle_at = 0, middle = 0;  // between the tasks' list and the notes' list
    std::vector<std::size_t> note_at, note_size;
    std::size_t notes_end = 0;  // just past the notes' list
  };
  [[nodiscard]] bool patch_view(std::string& view, const std::string& head, const std::string& middle,
                                const std::string& tail);
  ViewLayout view_layout_;
  bool view_follows_pieces_ = false;  // the layout holds for the pieces but for view_edits_
  std::vector<std::size_t> view_edits_;  // places of notes edited since the last view
  bool spare_is_last_view_ = false;

  // The pieces of the last text() call, in the order of its records.
  std::vector<Piece<Task>*> last_tasks_;
  std::vector<Piece<Note>*> last_notes_;
  bool last_pieces_whole_ = false;  // false when two records of one id shared a piece
  std::uint64_t texts_made_ = 0;
};

}  // namespace hk
