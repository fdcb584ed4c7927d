/*
 * Builds synthetic session histories on disk as files with one JSON record per line.
 * generate_history seeds a single generator, gives each transcript a random byte target around the
 * average, and hands an open stream to one of three writers. Each writer loops over rounds or
 * lines, sends its records through a local put that counts the bytes, stops starting new work once
 * the target is reached, and adds its count to the shared total. The writers draw from the same
 * random stream one after another, so an added or dropped draw changes the content that follows,
 * in later transcripts too.
 */
#include "transcript_generator.h"

#include <cmath>
#include <fstream>
#include <random>

#include "core/json.h"

namespace hk::bench {

namespace fs = std::filesystem;

namespace {

// text() and source() pick from this table with a literal 20, so the number of words and those
// literals must change together; with fewer words they would index past the end.
const char* kWords[] = {"the",   "build", "fails", "when", "cache", "is",    "cold",  "and",   "we",   "retry",
                        "parse", "line",  "token", "user", "agent", "model", "state", "round", "file", "change"};

// Holds the one random engine of a history, passed by reference to every writer. Each helper
// advances it, including stamp(), which draws its milliseconds.
struct Gen {
  std::mt19937 random;
  // Adds whole words until the size is reached, so the result can run over: the longest word is
  // five letters plus a separator, giving at most bytes + 5. The reserve of 16 extra covers that
  // without a regrowth. Zero bytes gives an empty string.
  std::string text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 16);
    while (out.size() < bytes) {
      out += kWords[random() % 20];
      out += (random() % 12 == 0) ? "\n" : " ";
    }
    return out;
  }
  // Numbered code lines in the look of a file read by an agent. Only whole lines are added, so the
  // result can exceed bytes by most of a line. The tab, two quotes and newline of each line are
  // escaped in JSON, which adds four more bytes per line to the record.
  std::string source(std::size_t bytes) {
    std::string out;
    int n = 1;
    while (out.size() < bytes) {
      out += std::to_string(n++) + "\t  const value = compute(\"" + std::string(kWords[random() % 20]) + "\", " +
             std::to_string(random() % 1000) + "); // " + kWords[random() % 20] + "\n";
    }
    return out;
  }
  // Turns a running count of seconds into a time on one fixed day: 3661 becomes 01:01:01, and
  // 86,400 wraps back to 00:00:00. The milliseconds are random, so two records given the same
  // second need not be in order.
  std::string stamp(int second) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-03-01T%02d:%02d:%02d.%03dZ", (second / 3600) % 24, (second / 60) % 60,
                  second % 60, static_cast<int>(random() % 1000));
    return buf;
  }
};

// JSON escapes the newlines inside strings, so the one added here is the only raw newline and each
// record stays on a line of its own.
std::string line(const Json& j) { return j.dump() + "\n"; }

// Writes rounds of a prompt, two to seven tool calls with their results, and a closing text. The
// target is tested only before a round and before a call, so a call that was started gets its
// result and a round its closing text, and the file runs somewhat past the target. A target of
// zero writes nothing.
void write_claude(std::ofstream& out, Gen& g, const std::string& cwd, std::uint64_t target, bool big_lines,
                  std::uint64_t& written) {
  int second = 0;
  int call = 0;
  int msg = 0;
  std::uint64_t bytes = 0;
  // Counts the dumped line with its escapes and newline, not the raw text; both loop conditions
  // compare this count with the target.
  auto put = [&](const Json& j) {
    std::string l = line(j);
    out << l;
    bytes += l.size();
  };
  while (bytes < target) {
    // A braced list is evaluated left to right, so the uuid takes second before the timestamp's
    // second++ advances it.
    put({{"parentUuid", nullptr}, {"isSidechain", false}, {"userType", "external"}, {"cwd", cwd},
         {"sessionId", "s"}, {"version", "2.0.0"}, {"gitBranch", "main"}, {"type", "user"},
         {"message", {{"role", "user"}, {"content", g.text(200 + g.random() % 800)}}},
         {"uuid", "u" + std::to_string(second)}, {"timestamp", g.stamp(second++)}});
    int tools = 2 + g.random() % 6;
    for (int t = 0; t < tools && bytes < target; ++t) {
      // This id ties together the call, its optional progress record and its result. The counters
      // start again at zero in each transcript, so ids are unique only within one file.
      std::string id = "toolu_" + std::to_string(call++);
      std::string mid = "msg_" + std::to_string(msg++);
      Json usage = {{"input_tokens", 10 + g.random() % 100}, {"cache_creation_input_tokens", g.random() % 5000},
                    {"cache_read_input_tokens", g.random() % 90000}, {"output_tokens", 20 + g.random() % 900}};
      // Chosen once and used twice: here for the call's name and input, further down for the
      // matching result. A new kind needs a branch in both chains.
      int kind = g.random() % 4;
      Json input;
      std::string name;
      std::string file = cwd + "/src/file" + std::to_string(g.random() % 40) + ".ts";
      if (kind == 0) {
        name = "Read";
        input = {{"file_path", file}};
      } else if (kind == 1) {
        name = "Edit";
        input = {{"file_path", file}, {"old_string", g.source(300)}, {"new_string", g.source(400)}};
      } else if (kind == 2) {
        name = "Bash";
        input = {{"command", "npm test -- --runInBand"}, {"description", "Run the tests"}};
      } else {
        name = "Grep";
        input = {{"pattern", "compute"}, {"path", cwd}};
      }
      put({{"parentUuid", "p"}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "assistant"},
           {"message",
            {{"id", mid}, {"type", "message"}, {"role", "assistant"}, {"model", "claude-opus-4-5-20251101"},
             {"content", Json::array({{{"type", "text"}, {"text", g.text(100 + g.random() % 400)}},
                                      {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})},
             {"stop_reason", "tool_use"}, {"usage", usage}}},
           {"timestamp", g.stamp(second++)}});
      // Sub-agent progress records are frequent and large in real transcripts.
      if (g.random() % 3 == 0) {
        // Uses second without advancing it, so the progress record shares its second with the tool
        // result that follows.
        put({{"type", "progress"}, {"parentToolUseID", id}, {"cwd", cwd},
             {"data", {{"message", {{"type", "assistant"}, {"content", g.text(4000 + g.random() % 12000)}}}}},
             {"timestamp", g.stamp(second)}});
      }
      Json result;
      std::string content;
      if (kind == 0) {
        // 8,000 to 67,999 bytes of source. With big_lines, one read in 400 gets 3,000,000 to
        // 4,999,999 instead, and since the content is written twice, such a line is over 6 MB. The
        // 1-in-400 draw is skipped when big_lines is off, so switching it changes the rest of the
        // random stream as well.
        std::size_t size = 8000 + g.random() % 60000;
        if (big_lines && g.random() % 400 == 0) size = 3'000'000 + g.random() % 2'000'000;
        content = g.source(size);
        result = {{"type", "text"}, {"file", {{"filePath", file}, {"content", content}, {"numLines", 100}}}};
      } else if (kind == 1) {
        // For an edit the text shown to the model is short; the bulk lies in toolUseResult, with
        // 20,000 bytes of original file and a twelve-line patch.
        content = "The file " + file + " has been updated.";
        Json lines = Json::array();
        for (int i = 0; i < 12; ++i) lines.push_back((i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : " ") + g.text(60));
        result = {{"filePath", file}, {"oldString", "a"}, {"newString", "b"}, {"originalFile", g.source(20000)},
                  {"structuredPatch", Json::array({{{"oldStart", 1}, {"lines", lines}}})}};
      } else if (kind == 2) {
        // As with a read, the output goes into the record twice: as the tool result's content and
        // as stdout.
        content = g.text(2000 + g.random() % 20000);
        result = {{"stdout", content}, {"stderr", ""}, {"interrupted", false}};
      } else {
        content = "Found 12 files\n" + g.text(800);
        result = {{"mode", "files_with_matches"}, {"numFiles", 12}};
      }
      put({{"parentUuid", "p"}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "user"},
           {"message", {{"role", "user"},
                        {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}}})}}},
           {"toolUseResult", result}, {"timestamp", g.stamp(second++)}});
    }
    put({{"type", "assistant"}, {"cwd", cwd},
         {"message", {{"id", "msg_" + std::to_string(msg++)}, {"model", "claude-opus-4-5-20251101"},
                      {"content", Json::array({{{"type", "text"}, {"text", g.text(300 + g.random() % 1500)}}})},
                      {"stop_reason", "end_turn"}, {"usage", {{"input_tokens", 5}, {"output_tokens", 300}}}}},
         {"timestamp", g.stamp(second++)}});
  }
  written += bytes;
}

// Writes the session_meta line first whatever the target is. Its instructions alone take 12,000
// bytes, so a target of 10,000 yields just that one line. After it come turns with three to eight
// shell calls each, cut short between calls once the target is reached.
void write_codex(std::ofstream& out, Gen& g, const std::string& cwd, std::uint64_t target, std::uint64_t& written) {
  int second = 0;
  int call = 0;
  std::uint64_t bytes = 0;
  auto put = [&](const Json& j) {
    std::string l = line(j);
    out << l;
    bytes += l.size();
  };
  put({{"timestamp", g.stamp(second)}, {"type", "session_meta"},
       {"payload", {{"id", "x"}, {"timestamp", g.stamp(second)}, {"cwd", cwd}, {"originator", "codex_cli_rs"},
                    {"instructions", g.text(12000)}, {"git", {{"branch", "main"}, {"commit_hash", "abc"}}}}}});
  while (bytes < target) {
    put({{"timestamp", g.stamp(second)}, {"type", "turn_context"},
         {"payload", {{"cwd", cwd}, {"model", "gpt-5-codex"}, {"effort", "medium"}, {"user_instructions", g.text(3000)}}}});
    // Kept in a variable because the same prompt is written twice, as a user_message event and as
    // a response_item.
    std::string prompt = g.text(300);
    put({{"timestamp", g.stamp(second)}, {"type", "event_msg"}, {"payload", {{"type", "task_started"}}}});
    put({{"timestamp", g.stamp(second)}, {"type", "event_msg"}, {"payload", {{"type", "user_message"}, {"message", prompt}}}});
    put({{"timestamp", g.stamp(second++)}, {"type", "response_item"},
         {"payload", {{"type", "message"}, {"role", "user"}, {"content", Json::array({{{"type", "input_text"}, {"text", prompt}}})}}}});
    int calls = 3 + g.random() % 6;
    for (int c = 0; c < calls && bytes < target; ++c) {
      std::string id = "call_" + std::to_string(call++);
      // The encrypted content is filler of one repeated letter; only its length, 3,000 to 8,999,
      // varies.
      put({{"timestamp", g.stamp(second)}, {"type", "response_item"},
           {"payload", {{"type", "reasoning"}, {"summary", Json::array({{{"type", "summary_text"}, {"text", "**Checking** " + g.text(200)}}})},
                        {"encrypted_content", std::string(3000 + g.random() % 6000, 'Q')}}}});
      put({{"timestamp", g.stamp(second++)}, {"type", "response_item"},
           {"payload", {{"type", "function_call"}, {"name", "shell"},
                        {"arguments", Json{{"command", Json::array({"bash", "-lc", "rg -n compute src"})}}.dump()},
                        {"call_id", id}}}});
      // The output field is a string that itself holds JSON text, so the source is escaped twice
      // and takes more bytes on disk than the 4,000 to 43,999 asked for.
      put({{"timestamp", g.stamp(second++)}, {"type", "response_item"},
           {"payload", {{"type", "function_call_output"}, {"call_id", id},
                        {"output", Json{{"output", g.source(4000 + g.random() % 40000)},
                                        {"metadata", {{"exit_code", 0}, {"duration_seconds", 0.4}}}}.dump()}}}});
      Json window = {{"used_percent", 12.0}, {"window_minutes", 300}, {"resets_in_seconds", 900}};
      Json limits = {{"primary", window}};
      // call was already advanced for this round, so the first event reports 1,000 tokens and the
      // next 2,000; the total keeps growing across turns.
      Json usage = {{"total_token_usage", {{"total_tokens", 1000 * call}}}};
      Json payload = {{"type", "token_count"}, {"info", usage}, {"rate_limits", limits}};
      put({{"timestamp", g.stamp(second)}, {"type", "event_msg"}, {"payload", payload}});
    }
    put({{"timestamp", g.stamp(second)}, {"type", "event_msg"}, {"payload", {{"type", "agent_message"}, {"message", g.text(600)}}}});
    put({{"timestamp", g.stamp(second++)}, {"type", "event_msg"}, {"payload", {{"type", "task_complete"}, {"last_agent_message", nullptr}}}});
  }
  written += bytes;
}

// A line size drawn from the measured history's distribution (see the header).
std::size_t measured_line_size(Gen& g) {
  // Draws evenly on a logarithmic scale, so small sizes dominate: between 1,200 and 23,000 half
  // the draws fall below about 5,250, the geometric mean, not below 12,100. low must be above
  // zero.
  auto log_uniform = [&](double low, double high) {
    std::uniform_real_distribution<double> u(std::log(low), std::log(high));
    return static_cast<std::size_t>(std::exp(u(g.random)));
  };
  // The limits are cumulative: 50, 40, 7, 2 and 1 in a hundred. The first band gives 250 to 1,199,
  // which stays under the 1,200 where write_claude_measured separates short records from long
  // ones.
  const unsigned pick = g.random() % 100;
  if (pick < 50) return 250 + g.random() % 950;
  if (pick < 90) return log_uniform(1200, 23'000);
  if (pick < 97) return log_uniform(23'000, 64'000);
  if (pick < 99) return log_uniform(64'000, 127'000);
  return log_uniform(127'000, 1'000'000);
}

// A Claude Code transcript whose lines have the measured sizes: short lines are prompts,
// texts and tool calls; long ones the results of the last call (a read file, carried twice as
// Claude Code writes it, or a command's output) or sub-agent progress.
void write_claude_measured(std::ofstream& out, Gen& g, const std::string& cwd, std::uint64_t target,
                           bool ten_megabytes, std::uint64_t& written) {
  int second = 0;
  int call = 0;
  std::uint64_t bytes = 0;
  std::string pending;  // the id of a tool call still without its result
  auto put = [&](const Json& j) {
    std::string l = line(j);
    out << l;
    bytes += l.size();
  };
  put({{"parentUuid", nullptr}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "user"},
       {"message", {{"role", "user"}, {"content", g.text(300)}}}, {"timestamp", g.stamp(second++)}});
  while (bytes < target) {
    std::size_t size = measured_line_size(g);
    // Replaces the size of the first line in the loop, then clears the flag so it happens once. No
    // call is pending at that point, so the 10 MB line comes out as a progress record.
    if (ten_megabytes) {
      size = 10'000'000;
      ten_megabytes = false;
    }
    // Takes off roughly 400 bytes for the fields around the text. Sizes of 400 or less would
    // underflow the unsigned subtraction, so they get a body of 16.
    const std::size_t body = size > 400 ? size - 400 : 16;
    if (size < 1200) {
      const unsigned kind = g.random() % 5;
      if (kind == 0) {
        put({{"parentUuid", "p"}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "user"},
             {"message", {{"role", "user"}, {"content", g.text(body)}}}, {"timestamp", g.stamp(second++)}});
        continue;
      }
      Json usage = {{"input_tokens", 10 + g.random() % 100}, {"cache_creation_input_tokens", g.random() % 5000},
                    {"output_tokens", 20 + g.random() % 900}};
      Json content = Json::array({{{"type", "text"}, {"text", g.text(body)}}});
      // Opens a call only when none is waiting, so at most one is outstanding and a single id is
      // enough to match it with its result.
      if (kind >= 2 && pending.empty()) {
        pending = "toolu_" + std::to_string(call++);
        content.push_back({{"type", "tool_use"}, {"id", pending}, {"name", kind == 2 ? "Read" : "Bash"},
                           {"input", {{"file_path", cwd + "/src/file" + std::to_string(g.random() % 40) + ".ts"},
                                      {"command", "npm test"}}}});
      }
      put({{"parentUuid", "p"}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "assistant"},
           {"message", {{"id", "msg_" + std::to_string(second)}, {"model", "claude-opus-4-5-20251101"},
                        {"content", content}, {"stop_reason", kind >= 2 ? "tool_use" : "end_turn"}, {"usage", usage}}},
           {"timestamp", g.stamp(second++)}});
      continue;
    }
    // A long line can be a tool result only if a call is waiting for one; otherwise it becomes
    // sub-agent progress.
    if (pending.empty()) {
      put({{"type", "progress"}, {"parentToolUseID", "toolu_x"}, {"cwd", cwd},
           {"data", {{"message", {{"type", "assistant"}, {"content", g.text(body)}}}}}, {"timestamp", g.stamp(second)}});
      continue;
    }
    const std::string file = cwd + "/src/file" + std::to_string(g.random() % 40) + ".ts";
    Json result;
    std::string content;
    if (g.random() % 2 == 0) {
      // Halved because the content is carried twice: a body of 20,000 becomes two copies of about
      // 10,000. The command output below is carried once, its stdout being just "done", so it
      // takes the full body.
      content = g.source(body / 2);
      result = {{"type", "text"}, {"file", {{"filePath", file}, {"content", content}, {"numLines", 100}}}};
    } else {
      content = g.text(body);
      result = {{"stdout", "done"}, {"stderr", ""}, {"interrupted", false}};
    }
    put({{"parentUuid", "p"}, {"isSidechain", false}, {"cwd", cwd}, {"gitBranch", "main"}, {"type", "user"},
         {"message", {{"role", "user"},
                      {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", pending}, {"content", content}}})}}},
         {"toolUseResult", result}, {"timestamp", g.stamp(second++)}});
    // Lets a later short record open the next call. A call still pending when the target is
    // reached stays without a result.
    pending.clear();
  }
  written += bytes;
}

}  // namespace

// The fixed time is a day after the one stamp() uses, so an appended prompt is later than the
// generated records. The newline is included, so the string can be appended as it is.
std::string claude_prompt_line(const std::string& cwd, const std::string& text) {
  return line({{"type", "user"}, {"cwd", cwd}, {"timestamp", "2025-03-02T10:00:00.000Z"},
               {"message", {{"role", "user"}, {"content", text}}}});
}

// shape.transcripts must not be zero, since it divides the total. The byte count returned is the
// sum of what the writers counted, which lies near total_bytes but does not match it.
std::uint64_t generate_history(const fs::path& home, const HistoryShape& shape) {
  Gen g{std::mt19937(shape.seed)};
  std::uint64_t written = 0;
  // With the defaults this is 2,147,483 bytes, so the targets below range from 214,748 to
  // 4,294,965.
  const std::uint64_t per = shape.total_bytes / static_cast<std::uint64_t>(shape.transcripts);
  for (int i = 0; i < shape.transcripts; ++i) {
    // Transcripts share 25 working folders, so numbers 3 and 28 belong to the same project. The
    // folder under .claude/projects uses the same index and has to stay in step with it.
    fs::path cwd = home / "work" / ("project" + std::to_string(i % 25));
    fs::create_directories(cwd);
    // Sizes vary between a tenth and twice the average, as real sessions do.
    std::uint64_t target = per / 10 + g.random() % (per * 19 / 10 + 1);
    if (shape.measured) {
      fs::path dir = home / ".claude" / "projects" / ("-work-project" + std::to_string(i % 25));
      fs::create_directories(dir);
      std::ofstream out(dir / ("session-" + std::to_string(i) + ".jsonl"), std::ios::binary);
      // Only the middle transcript, number 250 of 500, is asked for the 10 MB line.
      write_claude_measured(out, g, cwd.string(), target, i == shape.transcripts / 2, written);
      continue;
    }
    // Numbers 4, 9, 14 and so on are Codex, so fewer than five transcripts give none. As 25 is a
    // multiple of 5, projects 4, 9, 14, 19 and 24 get only Codex sessions and the other twenty
    // only Claude Code ones.
    if (i % 5 == 4) {
      fs::path dir = home / ".codex" / "sessions" / "2025" / "03" / "01";
      fs::create_directories(dir);
      // Binary mode keeps each newline at one byte on every platform, so the file's size agrees
      // with the bytes counted.
      std::ofstream out(dir / ("rollout-2025-03-01T10-00-00-" + std::to_string(i) + ".jsonl"), std::ios::binary);
      write_codex(out, g, cwd.string(), target, written);
    } else {
      fs::path dir = home / ".claude" / "projects" / ("-work-project" + std::to_string(i % 25));
      fs::create_directories(dir);
      std::ofstream out(dir / ("session-" + std::to_string(i) + ".jsonl"), std::ios::binary);
      write_claude(out, g, cwd.string(), target, shape.big_lines, written);
    }
  }
  return written;
}

}  // namespace hk::bench
