// sessions.h: agent sessions, the front of the subsystem.
//
// Finds the Claude Code (~/.claude/projects/*/*.jsonl) and Codex (~/.codex/sessions/**/rollout-*.jsonl)
// transcripts of the last seven days and reads each one incrementally into a SessionState
// (transcript_reader.h, claude_records.h, codex_records.h). One watcher thread is the only writer
// of session state; it publishes versioned "sessions://changed" deltas to the main window and
// keeps the process-wide SessionsRegistry (watcher.h, registry.h). Commands: get_sessions,
// session_chat, open_session, reveal_session_path and set_hidden_sessions
// (register_session_commands); start_sessions_watcher starts the thread once at set-up.
#pragma once

#include "sessions/session_state.h"
#include "sessions/transcript_reader.h"
