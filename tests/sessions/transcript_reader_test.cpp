// Incremental reading of transcript files: complete lines only, appends, shrinks, large files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "core/log.h"
#include "sessions/session_json.h"
#include "sessions/transcript_reader.h"
#include "support/temp_home.h"
#include "support/log_capture.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;
using hk::testing::TempHome;
using hk::testing::read_text;
using hk::testing::write_text;

// The position is spread over minutes and seconds, so 75 becomes 10:01:15. The closing newline is
// part of the returned string, so the tests can add up size() values to get the exact offset the
// reader must reach.
std::string prompt_line(const std::string& text, int second) {
  char ts[40];
  std::snprintf(ts, sizeof ts, "2025-03-01T10:%02d:%02d.000Z", second / 60 % 60, second % 60);
  return Json{{"type", "user"}, {"cwd", "/w/p"}, {"timestamp", ts},
              {"message", {{"role", "user"}, {"content", text}}}}
             .dump() +
         "\n";
}

// The half second in the stamp puts an answer just after the prompt made with the same number. The
// message id comes from that number too, so 2 gives "m2", and repeating one line, as the large
// file below does, repeats its id.
std::string answer_line(const std::string& text, int second) {
  char ts[40];
  std::snprintf(ts, sizeof ts, "2025-03-01T10:%02d:%02d.500Z", second / 60 % 60, second % 60);
  return Json{{"type", "assistant"},
              {"timestamp", ts},
              {"message",
               {{"id", "m" + std::to_string(second)},
                {"model", "claude-opus-4-5-20251101"},
                {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                {"content", Json::array({{{"type", "text"}, {"text", text}}})},
                {"stop_reason", "end_turn"}}}}
             .dump() +
         "\n";
}

// Keeps a parse context together with the two objects it is built from. seen and limits must stay
// declared above context, because members are initialised in declaration order and its initialiser
// uses both. A test that passes several states through one Reader parses them with the same
// context.
struct Reader {
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};

  // The size is taken afresh at each call, which is how bytes added by append() come into reach of
  // the next read. fs::file_size throws when the file is missing, so the tests for missing and
  // special files call read_transcript directly with a made-up size.
  std::expected<void, std::string> read(SessionState& state, const fs::path& path, std::size_t chunk = kReadChunk) {
    return read_transcript(state, path.string(), fs::file_size(path), context, chunk);
  }
};

// The stream closes on return, so the added bytes are in the file before the caller reads it
// again. Binary mode keeps the byte count equal to text.size().
void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_in(const std::string& log, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

TEST(ReadTranscript, ReadsOnlyCompleteLinesAndContinuesAtTheOffset) {
  TempHome home;
  fs::path path = home.home() / "t1.jsonl";
  std::string first = prompt_line("hello", 1);
  std::string unfinished = answer_line("hi there", 2);
  // The second line is cut after 20 bytes and has no newline, as when the reader arrives while the
  // agent is still writing.
  write_text(path, first + unfinished.substr(0, 20));
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, path.string());
  EXPECT_EQ(state.id, "claude:t1");
  ASSERT_TRUE(reader.read(state, path));
  // The 20 bytes of the cut line are in the file but not in the offset. If they were counted, the
  // next read would begin in the middle of a JSON object.
  EXPECT_EQ(state.offset, first.size());
  EXPECT_EQ(state.prompts, 1u);
  EXPECT_FALSE(state.summary);

  // Supplying the rest completes the line, which is now parsed from its first byte because the
  // offset stayed at its start.
  append(path, unfinished.substr(20));
  ASSERT_TRUE(reader.read(state, path));
  EXPECT_EQ(state.offset, first.size() + unfinished.size());
  EXPECT_EQ(state.summary, std::optional<std::string>("hi there"));
  EXPECT_EQ(state.turn, TurnState::Ended);

  // A line without any newline waits and leaves the offset where it was.
  fs::path lone = home.home() / "lone.jsonl";
  write_text(lone, prompt_line("x", 3).substr(0, 30));
  SessionState waiting = new_session_state(AgentKind::Claude, lone.string());
  ASSERT_TRUE(reader.read(waiting, lone));
  EXPECT_EQ(waiting.offset, 0u);
  EXPECT_EQ(waiting.prompts, 0u);
}

TEST(ReadTranscript, AShrunkFileRestartsTheState) {
  TempHome home;
  fs::path path = home.home() / "t2.jsonl";
  write_text(path, prompt_line("first question", 1) + answer_line("first answer", 2) +
                       prompt_line("second question", 3));
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, path.string());
  // The chat is optional and is switched on here to show that a restart empties it but leaves it
  // switched on.
  state.chat.emplace();
  ASSERT_TRUE(reader.read(state, path));
  EXPECT_EQ(state.prompts, 2u);
  // One short line replaces three, so the file is now smaller than the stored offset, and that is
  // the sign that it was rewritten. Continuing from the old offset would miss the new prompt;
  // keeping the old counts would give three prompts instead of one.
  write_text(path, prompt_line("new start", 5));
  ASSERT_TRUE(reader.read(state, path));
  EXPECT_EQ(state.prompts, 1u);
  EXPECT_EQ(state.title, "new start");
  ASSERT_EQ(state.rounds.size(), 1u);
  ASSERT_TRUE(state.chat);
  EXPECT_EQ(state.chat->size(), 1u);
  EXPECT_EQ(state.chat_cut, 0u);
}

TEST(ReadTranscript, BadLinesAreCountedAndLoggedOnce) {
  TempHome home;
  fs::path path = home.home() / "bad-lines-file.jsonl";
  // A line of blanks is skipped without being counted, so the eleven bad lines are the ten lone
  // braces and the object with text after it.
  std::string text = " \t \n";
  for (int i = 0; i < 10; ++i) text += "{\n";
  text += "{\"type\":\"user\"} trailing\n";
  text += prompt_line("still read", 1);
  // The byte e9 followed by a space is not valid UTF-8. The line is still accepted, with the byte
  // turned into the replacement character ef bf bd, so it adds to the prompts and not to the bad
  // lines.
  text += std::string("{\"type\":\"user\",\"cwd\":\"/w/p\",\"message\":{\"content\":\"caf\xe9 ok\"}}\n");
  write_text(path, text);
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, path.string());
  hk::testing::capture_log();
  ASSERT_TRUE(reader.read(state, path));
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(state.bad_lines, 11u);
  EXPECT_EQ(state.prompts, 2u);
  // No answer stands between the two prompts, so the second joins the round of the first as a
  // follow-up instead of opening its own.
  EXPECT_EQ(state.rounds.size(), 1u);
  EXPECT_EQ(state.rounds.front().follow_ups, std::vector<std::string>{"caf\xef\xbf\xbd ok"});
  // The reported length leaves out the newline: the first bad line is a single brace, hence 1
  // byte. The ten bad lines after it raise the count without another log entry.
  EXPECT_EQ(count_in(log, "sessions: a line in bad-lines-file.jsonl is not JSON (1 bytes, "), 1u);
  EXPECT_EQ(count_in(log, "is not JSON"), 1u);
}

TEST(ReadTranscript, ALargeFirstReadTakesHeadAndTail) {
  TempHome home;
  fs::path path = home.home() / "large-one.jsonl";
  std::string body;
  body += prompt_line("head prompt", 1);
  std::string filler = prompt_line(std::string(900, 'f'), 2);
  // A middle made of filler prompts that a head-and-tail read never sees.
  std::string middle_marker = prompt_line("middle prompt", 3);
  while (body.size() < 600'000) body += filler;
  // The marker starts just past 600,000 bytes, beyond the 0.5 MB head and far ahead of the tail,
  // which begins around 18 MB into the file. Moving it into either part would make the check for
  // skipped text fail.
  body += middle_marker;
  const std::string tail_line = answer_line("tail answer", 4);
  while (body.size() < 30u * 1024 * 1024) body += tail_line;
  body += prompt_line("last prompt", 5);
  write_text(path, body);
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, path.string());
  hk::testing::capture_log();
  ASSERT_TRUE(reader.read(state, path));
  std::string log = hk::testing::captured_log();
  EXPECT_TRUE(state.partial);
  // The offset goes to the end of the file although the middle was skipped, so later reads
  // continue with new lines and do not come back for the gap.
  EXPECT_EQ(state.offset, body.size());
  EXPECT_EQ(state.title, "head prompt");
  EXPECT_EQ(state.rounds.back().prompt, "last prompt");
  bool saw_middle = std::any_of(state.rounds.begin(), state.rounds.end(),
                                [](const Round& r) { return r.prompt == "middle prompt"; });
  EXPECT_FALSE(saw_middle);
  EXPECT_EQ(count_in(log, "[harborkit] sessions: large-one.jsonl is 30 MB, read its first 0.5 MB and last 12 MB\n"), 1u);
  EXPECT_EQ(count_in(log, "[harborkit]"), 1u);

  // "last prompt" has no answer yet, so the appended prompt must land in its round. That shows the
  // state built from head and tail carries on normally.
  std::string more = prompt_line("after growing", 6);
  append(path, more);
  ASSERT_TRUE(reader.read(state, path));
  EXPECT_EQ(state.offset, body.size() + more.size());
  EXPECT_EQ(state.rounds.back().prompt, "last prompt");
  EXPECT_EQ(state.rounds.back().follow_ups, std::vector<std::string>{"after growing"});

  // A transcript read before it grew past the limit is read normally from its offset.
  SessionState grown = new_session_state(AgentKind::Claude, path.string());
  // Starting at the last prompt leaves two lines to read. The file is still over 30 MB, so a
  // reader that judged by file size alone would wrongly take head and tail here and mark the state
  // partial.
  grown.offset = body.size() - prompt_line("last prompt", 5).size();
  ASSERT_TRUE(reader.read(grown, path));
  EXPECT_FALSE(grown.partial);
  EXPECT_EQ(grown.rounds.size(), 1u);
  EXPECT_EQ(grown.rounds.front().follow_ups, std::vector<std::string>{"after growing"});
}

// Reading in small chunks, in random appends, must give the state of one whole parse.
TEST(ReadTranscript, ChunkedAndSplitReadsEqualAWholeParse) {
  TempHome home;
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // Prompts grow by 37 characters a step, up to 1443 extra in the last one. The long ones exceed
    // the largest append of 699 + 1 bytes and the largest chunk of 97, so they must be put
    // together from several reads.
    text += prompt_line("question " + std::to_string(i) + std::string(i * 37, 'x'), i);
    text += answer_line("answer " + std::to_string(i), i);
  }
  Reader reader;
  // The same path as in the split runs gives both states the same id, without which their JSON
  // could not be equal.
  SessionState whole = new_session_state(AgentKind::Claude, (home.home() / "s.jsonl").string());
  whole.chat.emplace();
  parse_transcript_lines(whole, text, reader.context);

  // A fixed seed makes the cuts the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    fs::path path = home.home() / "s.jsonl";
    write_text(path, "");
    SessionState split = new_session_state(AgentKind::Claude, path.string());
    split.chat.emplace();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % 700);
      append(path, text.substr(at, n));
      at += n;
      // The chunk size ranges from 1 to 97 and changes with every read, so line ends fall at many
      // different places within a chunk.
      ASSERT_TRUE(reader.read(split, path, 1 + random() % 97));
    }
    EXPECT_EQ(session_json(split), session_json(whole));
    ASSERT_EQ(split.chat->size(), whole.chat->size());
    for (std::size_t i = 0; i < whole.chat->size(); ++i) {
      EXPECT_EQ(chat_item_json((*split.chat)[i]), chat_item_json((*whole.chat)[i]));
    }
    EXPECT_EQ(split.offset, text.size());
  }
}

TEST(ReadTranscript, ALineNestedTooDeeplyIsABadLineAndReadingGoesOn) {
  TempHome home;
  // The brackets balance, so depth is the one thing that can make these lines unreadable. A parser
  // that recursed once per level would risk running out of stack here.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    AgentKind agent;
    std::string line;
  };
  const Case cases[] = {
      {AgentKind::Claude, R"({"type":"user","cwd":"/w/p","message":{"content":)" + deep + "}}\n"},
      {AgentKind::Claude, R"({"type":"assistant","toolUseResult":{"content":)" + deep + "}}\n"},
      {AgentKind::Codex, R"({"type":"response_item","payload":{"type":"message","content":)" + deep + "}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    fs::path path = home.home() / "deep.jsonl";
    // The line that follows differs by agent because the proof that reading went on differs: a
    // counted prompt for Claude, a working folder for Codex.
    std::string after = c.agent == AgentKind::Claude
                            ? prompt_line("read after the deep line", 1)
                            : std::string(R"({"type":"session_meta","payload":{"cwd":"/w/codex"}})") + "\n";
    write_text(path, c.line + after);
    Reader reader;
    SessionState state = new_session_state(c.agent, path.string());
    hk::testing::capture_log();
    ASSERT_TRUE(reader.read(state, path));
    std::string log = hk::testing::captured_log();
    EXPECT_EQ(state.bad_lines, 1u);
    // One is subtracted for the newline, which the logged length does not include.
    EXPECT_EQ(count_in(log, "is not JSON (" + std::to_string(c.line.size() - 1) + " bytes, "), 1u) << log;
    if (c.agent == AgentKind::Claude) EXPECT_EQ(state.prompts, 1u);
    else EXPECT_EQ(state.cwd, "/w/codex");
  }
}

TEST(ReadTranscript, JsonInACodexToolCallNestedTooDeeplyIsNotTaken) {
  SessionState state = new_session_state(AgentKind::Codex, "/t/rollout-deep.jsonl");
  std::set<std::string> seen;
  std::optional<CodexLimits> limits;
  ParseContext context{"/h", seen, limits};
  // The deep brackets sit inside a string, so the line itself is shallow and parses. The depth
  // shows up when the arguments text is parsed as JSON in its own right, and a failure there must
  // not make the whole line a bad one.
  Json call = {{"type", "response_item"},
               {"payload",
                {{"type", "function_call"},
                 {"name", "shell"},
                 {"call_id", "c1"},
                 {"arguments", "{\"command\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"}}}};
  Json after = {{"type", "response_item"},
                {"payload", {{"type", "function_call"}, {"name", "shell"}, {"call_id", "c2"},
                             {"arguments", R"({"command":["bash","-lc","git status"]})"}}}};
  parse_transcript_lines(state, call.dump() + "\n" + after.dump() + "\n", context);
  EXPECT_EQ(state.bad_lines, 0u);
  ASSERT_FALSE(state.log.empty());
  // The second call must be the last log entry, which shows that the unusable arguments of the
  // first did not stop the parse.
  EXPECT_NE(state.log.back().text.find("git status"), std::string::npos) << state.log.back().text;
}

TEST(ReadTranscript, RefusesAFileThatIsNotARegularFileWithoutBlocking) {
  TempHome home;
  fs::path fifo = home.home() / "fifo.jsonl";
  fs::create_directories(fifo.parent_path());
  // A FIFO without a writer blocks an ordinary open for reading, so the refusal has to come
  // without waiting for one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path zero = home.home() / "zero.jsonl";
  // The link leads to a device that delivers zeros without end, so the file behind the link has to
  // be judged, not the link.
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& path : {fifo, zero}) {
    SCOPED_TRACE(path.filename().string());
    // The promise is shared with the detached thread because a read that hangs would outlive this
    // test, and the thread must still have a valid object to write to. A future from std::async
    // would instead wait in its destructor and hang the test.
    auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto result = done->get_future();
    std::thread([done, path] {
      Reader reader;
      SessionState state = new_session_state(AgentKind::Claude, path.string());
      // The watcher takes the size from a stat; a FIFO or a device can claim any.
      done->set_value(read_transcript(state, path.string(), 4096, reader.context));
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read blocked";
    auto read = result.get();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Not a regular file");
  }
}

TEST(ReadTranscript, TheBufferOfAnUnusuallyLongLineIsGivenBack) {
  TempHome home;
  fs::path path = home.home() / "long.jsonl";
  // The second line is a little over 5 MB and has to fit in the buffer whole before it can be
  // parsed, so the buffer must grow past the size kept between reads.
  write_text(path, prompt_line("short", 1) + prompt_line(std::string(5 << 20, 'x'), 2));
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, path.string());
  ASSERT_TRUE(reader.read(state, path));
  EXPECT_EQ(state.prompts, 2u);
  EXPECT_LE(read_buffer_bytes(), kKeptReadBuffer);
  // A transcript of ordinary lines keeps its buffer for the next read.
  fs::path plain = home.home() / "plain.jsonl";
  write_text(plain, prompt_line("short", 1));
  SessionState other = new_session_state(AgentKind::Claude, plain.string());
  ASSERT_TRUE(reader.read(other, plain));
  EXPECT_GT(read_buffer_bytes(), 0u);
  // A pass holds it across files, and gives it back when it ends.
  {
    HoldReadBuffer hold;
    SessionState again = new_session_state(AgentKind::Claude, path.string());
    ASSERT_TRUE(reader.read(again, path));
    // While the hold lives, the grown buffer survives the end of a read, and the short file read
    // next does not shrink it either.
    EXPECT_GT(read_buffer_bytes(), kKeptReadBuffer);
    SessionState next = new_session_state(AgentKind::Claude, plain.string());
    ASSERT_TRUE(reader.read(next, plain));
    EXPECT_GT(read_buffer_bytes(), kKeptReadBuffer);
    EXPECT_EQ(next.prompts, 1u);
    // A line of 9 MB or more is not held, so the threads of a pass never each keep the buffer
    // of the longest line they met.
    for (std::size_t megabytes : {9, 17}) {
      SCOPED_TRACE(megabytes);
      fs::path huge = home.home() / "huge.jsonl";
      // 9 << 20 characters plus the JSON around them make a line longer than the 9 MB bound
      // checked below, so the buffer must shrink despite the hold.
      write_text(huge, prompt_line(std::string(megabytes << 20, 'y'), 1));
      SessionState big = new_session_state(AgentKind::Claude, huge.string());
      ASSERT_TRUE(reader.read(big, huge));
      EXPECT_EQ(big.prompts, 1u);
      EXPECT_LT(read_buffer_bytes(), 9u << 20);
    }
  }
  // The hold went out of scope with the block above, so the ordinary limit applies again.
  EXPECT_LE(read_buffer_bytes(), kKeptReadBuffer);
}

TEST(ReadTranscript, AMissingFileIsAnError) {
  TempHome home;
  Reader reader;
  SessionState state = new_session_state(AgentKind::Claude, "/nonexistent/x.jsonl");
  // The size of 10 is invented, as there is no file to measure. The error is the system's own text
  // for the failed open.
  auto result = read_transcript(state, "/nonexistent/x.jsonl", 10, reader.context);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace hk::sessions
