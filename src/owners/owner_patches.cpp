/*
 * Splits one file's uncommitted change into what each owner would see and commit alone. For a
 * matched file, every owner's slots become a list of kept, removed and added entries; that list
 * yields the new text, and both together yield the patch. A file taken whole skips these steps and
 * goes to a single owner, with its size and modification time standing in for a patch. Both paths
 * add to the same OwnerShares, so calls for many files build up one draft per owner.
 */
#include "owners/owner_patches.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace hk::owners {

namespace {

struct Run {
  Slot owner;
  std::size_t start;  // position in the hunk's removed or added lines
  std::size_t count;
};

// Joins neighbouring lines of the same owner: slots {0, 0, 1, 0} give runs of 2, 1 and 1 lines
// starting at 0, 2 and 3. The two runs of owner 0 stay apart because order within the hunk
// matters.
std::vector<Run> runs_of(const std::vector<Slot>& slots) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!runs.empty() && runs.back().owner == slots[i]) ++runs.back().count;
    else runs.push_back(Run{slots[i], i, 1});
  }
  return runs;
}

struct PatchLine {
  char prefix;
  std::string_view text;
  // Set when the line has no line break on its side of the diff.
  bool marker;
};

std::string owner_text(Slot slot, const std::vector<SessionEdits>& sessions) {
  return slot == kNoOwner ? std::string() : sessions[static_cast<std::size_t>(slot)].owner;
}

std::optional<std::string> owner_key(Slot slot, const std::vector<SessionEdits>& sessions) {
  if (slot == kNoOwner) return std::nullopt;
  return sessions[static_cast<std::size_t>(slot)].owner;
}

}  // namespace

std::string NewText::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // A single blank line gives "\n" while no lines give "", which keeps the two cases apart.
  if (final_newline && !lines.empty()) out += '\n';
  return out;
}

// Walks HEAD and the hunks side by side, so it needs the hunks in HEAD order and one HunkSlots for
// each. Added entries only borrow their text, so the diff must outlive the result.
std::vector<PatchEntry> owner_runs(const FileDiff& file, const std::vector<HunkSlots>& slots, Slot owner) {
  using K = PatchEntry::Kind;
  const std::size_t h_count = file.head_lines.size();
  std::vector<PatchEntry> entries;
  std::size_t c = 0;
  for (std::size_t hi = 0; hi < file.hunks.size(); ++hi) {
    const Hunk& hunk = file.hunks[hi];
    const HunkSlots& hs = slots[hi];
    std::size_t s = (!hunk.removed.empty() && hunk.old_start >= 1) ? hunk.old_start - 1 : hunk.old_start;
    while (c < std::min(h_count, s)) entries.push_back(PatchEntry{K::kept, c++, {}, false});
    const bool last_hunk = hi + 1 == file.hunks.size();
    const bool at_end = s + hunk.removed.size() >= h_count;
    // A line that someone else removed is still present in this owner's version, so it is emitted
    // as kept.
    auto emit_removed = [&](const Run& run) {
      for (std::size_t i = run.start; i < run.start + run.count; ++i) {
        std::size_t line = s + i;
        if (line >= h_count) continue;
        entries.push_back(PatchEntry{run.owner == owner ? K::removed : K::kept, line, {}, false});
      }
    };
    auto emit_added = [&](const Run& run) {
      if (run.owner != owner) return;
      for (std::size_t i = run.start; i < run.start + run.count; ++i) {
        // Only the final added line of a last hunk that reaches the end of HEAD is also the last
        // line of the working tree.
        bool last = last_hunk && at_end && i + 1 == hunk.added.size();
        entries.push_back(PatchEntry{K::added, 0, hunk.added[i], last});
      }
    };
    std::vector<Run> removed_runs = runs_of(hs.removed);
    std::vector<Run> added_runs = runs_of(hs.added);
    std::size_t next_added = 0;
    for (std::size_t k = 0; k < removed_runs.size(); ++k) {
      const Run& run = removed_runs[k];
      bool follow = false;
      // Places added runs among the removed ones. A run goes right after the removed run of its
      // own owner, waits if that owner has a later removed run, and otherwise is emitted at once.
      // Removed A, B with added A, C, B becomes -A +A +C -B +B. The choice never looks at the
      // owner being viewed, so each owner's additions land at the same place in every view.
      while (next_added < added_runs.size()) {
        const Run& pending = added_runs[next_added];
        if (pending.owner == run.owner) {
          follow = true;
          break;
        }
        bool later = std::any_of(removed_runs.begin() + static_cast<std::ptrdiff_t>(k) + 1, removed_runs.end(),
                                 [&](const Run& r) { return r.owner == pending.owner; });
        if (later) break;
        emit_added(pending);
        ++next_added;
      }
      emit_removed(run);
      if (follow) emit_added(added_runs[next_added++]);
    }
    // Places what is left after the removed lines; a hunk that only inserts is handled entirely
    // here.
    for (; next_added < added_runs.size(); ++next_added) emit_added(added_runs[next_added]);
    c = std::max(c, s + hunk.removed.size());
  }
  while (c < h_count) entries.push_back(PatchEntry{K::kept, c++, {}, false});
  return entries;
}

NewText owner_new_text(const FileDiff& file, const std::vector<PatchEntry>& entries) {
  using K = PatchEntry::Kind;
  const std::size_t h_count = file.head_lines.size();
  NewText out;
  for (const PatchEntry& e : entries) {
    if (e.kind == K::kept) out.lines.push_back(file.head_lines[e.head_line]);
    else if (e.kind == K::added) out.lines.emplace_back(e.text);
  }
  // The path is deleted only if this owner's removals leave nothing. If another owner removed some
  // of the lines, those remain and the file stays.
  if (out.lines.empty() && file.status == "D" && h_count > 0) return NewText{NewText::Kind::remove, {}, true};
  out.final_newline = true;
  // The last surviving line decides the final line break. Added as the working tree's last line,
  // it follows the working tree; kept as HEAD's last line, it follows HEAD. Any other line had a
  // break after it, so the flag stays true.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->kind == K::removed) continue;
    if (it->kind == K::added && it->last) out.final_newline = file.work_newline;
    else if (it->kind == K::kept && it->head_line + 1 == h_count) out.final_newline = file.head_newline;
    break;
  }
  return out;
}

std::string owner_patch_text(const FileDiff& file, const std::vector<PatchEntry>& entries, const NewText& new_text) {
  using K = PatchEntry::Kind;
  const std::size_t h_count = file.head_lines.size();
  const bool new_open = new_text.kind == NewText::Kind::lines && !new_text.final_newline;
  const bool old_open = !file.head_newline;
  std::size_t n_new = 0;
  // Counts the lines of the new side, so that k below can tell when it has reached the last of
  // them.
  for (const PatchEntry& e : entries) n_new += e.kind != K::removed;
  std::vector<PatchLine> lines;
  std::size_t k = 0;
  for (const PatchEntry& e : entries) {
    if (e.kind == K::removed) {
      lines.push_back({'-', file.head_lines[e.head_line], e.head_line + 1 == h_count && old_open});
      continue;
    }
    ++k;
    bool closing = k == n_new && new_open;
    if (e.kind == K::added) {
      lines.push_back({'+', e.text, closing});
      continue;
    }
    std::string_view text = file.head_lines[e.head_line];
    if (h_count > 0 && e.head_line + 1 == h_count) {
      // HEAD's last line can change in nothing but its line break, and a context line cannot show
      // that. If HEAD is "a", "b" without a final break and the owner appends "c", then b is
      // written as removed with the marker and added again without it.
      if (closing != old_open) {
        lines.push_back({'-', text, old_open});
        lines.push_back({'+', text, closing});
      } else {
        lines.push_back({' ', text, closing});
      }
    } else if (closing) {
      lines.push_back({'-', text, false});
      lines.push_back({'+', text, true});
    } else {
      lines.push_back({' ', text, false});
    }
  }
  std::string out = fmt::format("diff --git a/{} b/{}\n", file.path, file.path);
  // Needs an empty HEAD side as well as the status, since /dev/null stands for a file that did not
  // exist.
  if (h_count == 0 && (file.status == "A" || file.status == "??")) {
    out += fmt::format("new file mode {}\n--- /dev/null\n+++ b/{}\n", file.mode, file.path);
  } else if (new_text.kind == NewText::Kind::remove) {
    out += fmt::format("deleted file mode {}\n--- a/{}\n+++ /dev/null\n", file.mode, file.path);
  } else {
    out += fmt::format("--- a/{}\n+++ b/{}\n", file.path, file.path);
  }
  // Half-open ranges of lines, one for each hunk to print.
  std::vector<std::pair<std::size_t, std::size_t>> windows;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (lines[j].prefix == ' ') continue;
    std::size_t from = j >= 3 ? j - 3 : 0;
    std::size_t to = std::min(j + 4, lines.size());
    // Ranges that touch are merged too, so no line is printed twice. Changes at 5 and 12 give [2,
    // 9) and [9, 16), which become one hunk; changes at 5 and 13 stay two.
    if (!windows.empty() && from <= windows.back().second) windows.back().second = std::max(windows.back().second, to);
    else windows.emplace_back(from, to);
  }
  for (auto [from, to] : windows) {
    std::size_t old_before = 0, new_before = 0, old_count = 0, new_count = 0;
    for (std::size_t j = 0; j < from; ++j) {
      old_before += lines[j].prefix != '+';
      new_before += lines[j].prefix != '-';
    }
    for (std::size_t j = from; j < to; ++j) {
      old_count += lines[j].prefix != '+';
      new_count += lines[j].prefix != '-';
    }
    // A side with no lines names the line before the hunk, so 1 is added only for a non-empty
    // side. A new file of two lines gets "@@ -0,0 +1,2 @@".
    out += fmt::format("@@ -{},{} +{},{} @@\n", old_before + (old_count != 0 ? 1 : 0), old_count,
                       new_before + (new_count != 0 ? 1 : 0), new_count);
    for (std::size_t j = from; j < to; ++j) {
      out += lines[j].prefix;
      out += lines[j].text;
      out += '\n';
      if (lines[j].marker) out += "\\ No newline at end of file\n";
    }
  }
  return out;
}

// The slots must parallel the file's hunks line by line, and edits is indexed by session slot. A
// file without changed lines has no owners and adds nothing.
void add_matched_file(OwnerShares& shares, const FileDiff& file, const std::vector<HunkSlots>& slots,
                      const std::vector<std::vector<const FileEdit*>>& edits,
                      const std::vector<SessionEdits>& sessions) {
  std::set<Slot> owner_set;
  std::size_t total = 0;
  for (const HunkSlots& hs : slots) {
    owner_set.insert(hs.removed.begin(), hs.removed.end());
    owner_set.insert(hs.added.begin(), hs.added.end());
    total += hs.removed.size() + hs.added.size();
  }
  std::vector<Slot> owners(owner_set.begin(), owner_set.end());  // kNoOwner (-1) sorts first
  for (Slot owner : owners) {
    OwnerFile entry;
    entry.path = file.path;
    entry.status = file.status;
    std::set<std::string_view> own_added, own_removed;
    for (std::size_t hi = 0; hi < slots.size(); ++hi) {
      for (std::size_t i = 0; i < slots[hi].added.size(); ++i) {
        if (slots[hi].added[i] != owner) continue;
        ++entry.added;
        own_added.insert(line_key(file.hunks[hi].added[i]));
      }
      for (std::size_t i = 0; i < slots[hi].removed.size(); ++i) {
        if (slots[hi].removed[i] != owner) continue;
        ++entry.removed;
        own_removed.insert(line_key(file.hunks[hi].removed[i]));
      }
    }
    // True when this owner holds every changed line of the file, removed ones included.
    entry.whole = entry.added + entry.removed == total;
    for (Slot other : owners) {
      if (other != owner) entry.shared.push_back(owner_text(other, sessions));
    }
    auto entries = owner_runs(file, slots, owner);
    NewText new_text = owner_new_text(file, entries);
    entry.patch = owner_patch_text(file, entries, new_text);
    GroupDraft& draft = shares.drafts[owner];
    draft.owner = owner;
    if (owner != kNoOwner) {
      for (const FileEdit* edit : edits[static_cast<std::size_t>(owner)]) {
        // An edit counts when it shares at least one line key with the lines this owner was given,
        // added against added and removed against removed. A recorded deletion may carry no lines
        // to compare, so for a deleted file it counts by itself.
        bool touches = (edit->deleted && file.status == "D") ||
                       std::any_of(edit->added.begin(), edit->added.end(),
                                   [&](const std::string& l) { return own_added.contains(line_key(l)); }) ||
                       std::any_of(edit->removed.begin(), edit->removed.end(),
                                   [&](const std::string& l) { return own_removed.contains(line_key(l)); });
        if (touches) draft.times.push_back(edit->time);
      }
    }
    draft.files.push_back(std::move(entry));
    // Moved only now, because the patch above still needed the text. The key uses an empty
    // optional for unclaimed lines, where the shared list uses "".
    shares.new_texts.insert_or_assign(NewTextKey{owner_key(owner, sessions), file.path}, std::move(new_text));
  }
}

void add_whole_file(OwnerShares& shares, const FileDiff& file, const std::vector<std::vector<const FileEdit*>>& edits,
                    std::uint32_t added, std::uint32_t removed, const std::vector<SessionEdits>& sessions,
                    const std::string& root) {
  Slot owner = kNoOwner;
  const FileEdit* newest = nullptr;
  for (std::size_t s = 0; s < edits.size(); ++s) {
    for (const FileEdit* edit : edits[s]) {
      // On equal times the later one wins, so a tie between slots 0 and 1 goes to slot 1. With no
      // edits at all the owner stays kNoOwner.
      if (!newest || edit->time >= newest->time) {
        newest = edit;
        owner = static_cast<Slot>(s);
      }
    }
  }
  GroupDraft& draft = shares.drafts[owner];
  draft.owner = owner;
  draft.files.push_back(OwnerFile{file.path, file.status, added, removed, true, {}, file.binary, ""});
  if (owner != kNoOwner) draft.times.push_back(newest->time);
  const std::string full = root + "/" + file.path;
  struct stat st {};
  if (::stat(full.c_str(), &st) == 0) {
    // The patch of such a file is empty, so this string is what lets the group's token notice a
    // change in content. Nanoseconds are padded to nine digits, as in "12:34.000000005".
    draft.seen.push_back(fmt::format("{}:{}.{:09}", static_cast<std::uint64_t>(st.st_size),
                                     static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)));
  } else {
    draft.seen.emplace_back("gone");
  }
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // present here, although stat recorded it as "gone".
  bool exists = ::lstat(full.c_str(), &st) == 0;
  NewText text{exists ? NewText::Kind::worktree : NewText::Kind::remove, {}, true};
  shares.new_texts.insert_or_assign(NewTextKey{owner_key(owner, sessions), file.path}, std::move(text));
}

}  // namespace hk::owners
