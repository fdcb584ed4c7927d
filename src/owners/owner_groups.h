// owner_groups.h: the ownership view of a repository, one group per owner of lines.
//
// One group per agent session that wrote uncommitted lines, and one for the lines no session
// claims ("Not from a task"). A group carries the session's title and agent, the numbers of
// the prompt rounds during which its lines were written, the newest of those edit times, its
// files with a patch of only its own lines, and `seen`: a token over HEAD, the group's paths
// and patches and the state of its whole files, which commit_lines recomputes to prove that
// nothing moved between the look and the commit. The records are declared once below and
// written compactly with every key present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "owners/line_matching.h"
#include "owners/transcript_edits.h"

namespace hk::owners {

/// One file of an owner's group.
struct OwnerFile {
  std::string path;
  std::string status;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool whole = false;
  std::vector<std::string> shared;  // the other owners' keys ("" for the unclaimed lines)
  bool binary = false;
  std::string patch;  // only this owner's lines; "" for a file that goes whole to one owner
  bool operator==(const OwnerFile&) const = default;
};

constexpr auto json_record(std::type_identity<OwnerFile>) {
  return record("OwnerFile", field("path", &OwnerFile::path), field("status", &OwnerFile::status),
                field("added", &OwnerFile::added), field("removed", &OwnerFile::removed),
                field("whole", &OwnerFile::whole), field("shared", &OwnerFile::shared),
                field("binary", &OwnerFile::binary), field("patch", &OwnerFile::patch));
}

/// The lines of one owner.
struct OwnerGroup {
  std::optional<std::string> owner;  // the transcript path; none for the unclaimed lines
  std::string title;
  std::optional<std::string> agent;  // "claude" or "codex"
  std::vector<std::uint32_t> prompts;
  std::int64_t latest = 0;
  std::string seen;
  std::vector<OwnerFile> files;
};

constexpr auto json_record(std::type_identity<OwnerGroup>) {
  return record("OwnerGroup", field("owner", &OwnerGroup::owner), field("title", &OwnerGroup::title),
                field("agent", &OwnerGroup::agent), field("prompts", &OwnerGroup::prompts),
                field("latest", &OwnerGroup::latest), field("seen", &OwnerGroup::seen),
                field("files", &OwnerGroup::files));
}

/// The answer of pending_lines.
struct PendingLines {
  std::string root;
  std::string branch;
  std::string head;
  std::vector<OwnerGroup> groups;
};

constexpr auto json_record(std::type_identity<PendingLines>) {
  return record("PendingLines", field("root", &PendingLines::root), field("branch", &PendingLines::branch),
                field("head", &PendingLines::head), field("groups", &PendingLines::groups));
}

inline constexpr std::string_view kUnclaimedTitle = "Not from a task";

/// One owner's share, collected over all files.
struct GroupDraft {
  Slot owner = kNoOwner;
  std::vector<OwnerFile> files;
  std::vector<std::int64_t> times;  // edit times that gave the owner its lines
  std::vector<std::string> seen;    // per whole file: its size and modification time, or "gone"
};

/// SipHash-1-3 with both keys 0 of the texts, each fed as its bytes and one 0xFF byte.
[[nodiscard]] std::uint64_t change_token(const std::vector<std::string_view>& texts);
/// The SipHash of raw bytes with given keys and round counts; for checking the hash itself.
[[nodiscard]] std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                                    int d_rounds);
/// 16 lowercase hexadecimal digits.
[[nodiscard]] std::string token_text(std::uint64_t value);
/// The group of a draft: title, agent, prompts, latest, seen and files sorted by path.
[[nodiscard]] OwnerGroup build_owner_group(GroupDraft draft, const std::vector<SessionEdits>& sessions,
                                           const std::string& head);
/// Owned groups first, then the unclaimed one; within each the newer latest first (stable).
void order_groups(std::vector<OwnerGroup>& groups);

}  // namespace hk::owners
