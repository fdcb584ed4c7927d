// owners.h: change ownership, which agent session wrote each uncommitted line.
//
// Reads the file edits the agents recorded in their transcripts through a process-wide,
// incremental edit cache (transcript_edits.h), reads the repository's uncommitted changes
// from git in batches (owner_git.h, batch_diff.h, file_diff.h), matches every changed line to
// the session that wrote it (line_matching.h) and groups each owner's lines with a patch of
// only its lines (owner_patches.h, owner_groups.h, line_attribution.h). Commands, all on the
// blocking pool: pending_lines (the view), commit_lines (one owner's lines committed alone
// through a temporary index, under the repository's lock; commit_lines.h) and
// draft_lines_message (an agent drafts the message; draft_message.h).
#pragma once

namespace hk::owners {

/// Installs the bodies of pending_lines, commit_lines and draft_lines_message.
void register_owner_commands();

}  // namespace hk::owners
