// The line parser on the running CPU's kernel against the portable kernel, line by line.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sessions/line_walk.h"
#include "sessions/record_lines.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;

// What a parse gave, as text: the kept members, or the error prefixed by "error: ".
std::string outcome(const std::expected<Json, std::string>& parsed) {
  // Comparing dumps makes member order and the form of numbers count: 1.5e3 must come out as
  // 1500.0, not 1500.
  return parsed ? parsed->dump() : "error: " + parsed.error();
}

TEST(LineParser, RunsOnTheKernelSimdjsonChoseForThisCpu) {
  const std::string active = simdjson::get_active_implementation()->name();
  // Two builds of the parser are told apart here: a CPU for which simdjson picks icelake uses the
  // haswell one, and anything other than these two gets the fallback.
  const std::string expected = active == "haswell" || active == "icelake" ? "haswell" : "fallback";
  EXPECT_EQ(LineParser().kernel(), expected);
  EXPECT_STREQ(LineParser(LineKernel::Portable).kernel(), "fallback");
}

TEST(LineParser, BothKernelsKeepTheSameMembers) {
  const std::string long_text(200'000, 'x');
  std::string deep;
  // Inside the object's own level these 130 arrays make 131 levels, more than the parser accepts.
  for (int i = 0; i < 130; ++i) deep += "[";
  for (int i = 0; i < 130; ++i) deep += "]";
  struct Case {
    const char* what;
    std::string line;
    AgentKind agent;
    std::string kept;  // the expected outcome; empty: only the two kernels are compared
  };
  // Kept members are a selection: "uuid" stays as a key with null for its text, and "role" goes
  // entirely. A tool input's "content" is dropped once the name is known to be Write, but kept for
  // TaskCreate, and also when the input comes before the name, as nothing can be ruled out yet.
  // For a repeated key the last value wins. The largest number, 18446744073709551615, is 2^64 - 1
  // and still fits an unsigned integer. The literal after \xff is split because the hex escape
  // would otherwise take in the "b".
  const std::vector<Case> cases = {
      {"a prompt", R"({"type":"user","uuid":"u","cwd":"/w","message":{"role":"user","content":"hi"}})", AgentKind::Claude,
       R"({"type":"user","uuid":null,"cwd":"/w","message":{"content":"hi"}})"},
      {"a tool call keeps only the input members used",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write","input":{"file_path":"/a","content":"big"}}]}})",
       AgentKind::Claude,
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Write","input":{"file_path":"/a"}}]}})"},
      {"a task's creation keeps its content",
       R"({"message":{"content":[{"name":"TaskCreate","input":{"subject":"s","content":"c"}}]}})", AgentKind::Claude,
       R"({"message":{"content":[{"name":"TaskCreate","input":{"subject":"s","content":"c"}}]}})"},
      {"an input before its name keeps its content",
       R"({"message":{"content":[{"input":{"content":"c"},"name":"Write"}]}})", AgentKind::Claude,
       R"({"message":{"content":[{"input":{"content":"c"},"name":"Write"}]}})"},
      {"numbers of every kind", R"({"message":{"usage":{"input_tokens":-3,"output_tokens":18446744073709551615,)"
                                R"("cache_creation_input_tokens":1.5e3}}})",
       AgentKind::Claude,
       R"({"message":{"usage":{"input_tokens":-3,"output_tokens":18446744073709551615,"cache_creation_input_tokens":1500.0}}})"},
      {"an integer past 64 bits", R"({"level":123456789012345678901234567890})", AgentKind::Claude, ""},
      {"a key met twice", R"({"type":"a","type":"b","summary":null,"isMeta":true})", AgentKind::Claude,
       R"({"type":"b","summary":null,"isMeta":true})"},
      {"escapes", R"({"summary":"a\"b\\c\u00e9\ud83d\ude00\n"})", AgentKind::Claude, ""},
      {"a long member", R"({"summary":")" + long_text + R"("})", AgentKind::Claude, ""},
      {"a codex record drops its instructions",
       R"({"type":"session_meta","payload":{"id":"x","instructions":"long","git":{"branch":"main"}}})", AgentKind::Codex,
       R"({"type":"session_meta","payload":{"id":"x","git":{"branch":"main"}}})"},
      {"too deep", R"({"content":)" + deep + "}", AgentKind::Claude, "error: The JSON document was too deep (too many nested objects and arrays)"},
      {"not JSON", "{\"type\":", AgentKind::Claude, ""},
      {"trailing content", R"({"type":"user"} {"type":"user"})", AgentKind::Claude, ""},
      {"bytes that are not UTF-8", "{\"summary\":\"a\xff" "b\"}", AgentKind::Claude, R"({"summary":"a�b"})"},
      {"a bare value", "17", AgentKind::Claude, "17"},
  };
  // Each parser serves all the cases in turn, so a refused line must leave nothing behind that
  // changes the next result.
  LineParser best;
  LineParser portable(LineKernel::Portable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = outcome(best.parse(c.line, c.agent));
    // Agreement alone would let both kernels be wrong in the same way, hence the fixed text
    // wherever one is given.
    EXPECT_EQ(got, outcome(portable.parse(c.line, c.agent)));
    if (!c.kept.empty()) EXPECT_EQ(got, c.kept);
  }
}

TEST(LineParser, LongStringsReadAsAnyJsonReaderReadsThem) {
  std::string dense;
  while (dense.size() < 3000) dense += R"(line\t\"quoted\"\\ caf\u00e9 \ud83d\ude00\n)";
  struct Case {
    const char* what;
    std::string escaped;  // the member's JSON text between its quotes
  };
  // With its two quotes the first text spans kLongString - 1 bytes and the second kLongString + 1,
  // one on each side of the bound. In the shrinking case kLongString - 40 letters and 60
  // backslashes take kLongString + 20 bytes but decode to kLongString - 10 characters. The count
  // of backslashes has to be even, or the last would escape the closing quote.
  const std::vector<Case> cases = {
      {"just under the long ones", std::string(kLongString - 3, 'a')},
      {"just over", std::string(kLongString - 1, 'b')},
      {"a long plain text", std::string(70'000, 'c')},
      {"escapes everywhere", dense},
      {"escapes shrinking it under the bound", std::string(kLongString - 40, 'd') + std::string(60, '\\')},
      {"an escape at its very end", std::string(400, 'e') + R"(\u00e9)"},
  };
  LineParser best;
  LineParser portable(LineKernel::Portable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra blanks and the member after the string show whether parsing resumes at the right
    // place once a long string has been read.
    const std::string line = R"({"type":"summary","summary":")" + c.escaped + R"(",  "isMeta":true})";
    const Json expected = {{"type", "summary"}, {"summary", Json::parse(line)["summary"]}, {"isMeta", true}};
    EXPECT_EQ(outcome(best.parse(line, AgentKind::Claude)), expected.dump());
    EXPECT_EQ(outcome(portable.parse(line, AgentKind::Claude)), expected.dump());
  }
  // \q is not a JSON escape. The whole line must be refused with simdjson's own string error,
  // however much valid text comes before it.
  const std::string bad = R"({"summary":")" + std::string(500, 'f') + R"(\q"})";
  const std::string error = std::string("error: ") + simdjson::error_message(simdjson::STRING_ERROR);
  EXPECT_EQ(outcome(best.parse(bad, AgentKind::Claude)), error);
  EXPECT_EQ(outcome(portable.parse(bad, AgentKind::Claude)), error);
}

// Escapes at every place of a 32-byte block and across block ends, one kind at a time and
// mixed densely: every kernel gives the text any JSON reader gives, and a bad escape anywhere
// makes the line a bad line.
TEST(LineParser, EscapesAtEveryPlaceReadAlike) {
  const std::vector<std::string> escapes = {R"(\")", R"(\\)", R"(\/)", R"(\b)", R"(\f)", R"(\n)",
                                            R"(\r)", R"(\t)", R"(\u00e9)", R"(\ud83d\ude00)", R"(\\\")",
                                            R"(\"\")"};
  std::vector<std::string> texts;
  for (const std::string& escape : escapes) {
    // Offsets 0 to 69 run through more than two 32-byte blocks. The first text puts the escape
    // near the start with a long tail, the second past 300 characters with 0 to 6 after it, so it
    // also falls close to the closing quote. Twelve escapes give 1680 texts.
    for (std::size_t at = 0; at < 70; ++at) {
      texts.push_back(std::string(at, 'a') + escape + std::string(300, 'z'));
      texts.push_back(std::string(300, 'a') + std::string(at, 'b') + escape + std::string(at % 7, 'c'));
    }
  }
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 200; ++n) {
    std::string text;
    // The target length is drawn again on each pass, but it is never below 300, so every text
    // reaches at least that.
    while (text.size() < 300 + random() % 700) {
      const unsigned pick = random() % 10;
      if (pick < escapes.size() && random() % 2 == 0) text += escapes[pick];
      else text += std::string(random() % 9, static_cast<char>('a' + random() % 26));
    }
    texts.push_back(text);
  }
  LineParser best;
  LineParser portable(LineKernel::Portable);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string line = R"({"summary":")" + text + R"("})";
    // The expected text comes from the JSON library, a reader independent of both kernels.
    const std::string expected = Json{{"summary", Json::parse(line)["summary"]}}.dump();
    EXPECT_EQ(outcome(best.parse(line, AgentKind::Claude)), expected);
    EXPECT_EQ(outcome(portable.parse(line, AgentKind::Claude)), expected);
    // The same string cut by an escape no reader accepts, or by a lone surrogate.
    for (const char* wrong : {R"(\x)", R"(\ud83d)"}) {
      // The cut is the middle rounded down to an even offset: 303 characters give 151, then 150.
      // If it falls right after the backslash of \n, inserting \x yields \\xn, an escaped
      // backslash and plain letters, which is valid JSON.
      const std::string bad = R"({"summary":")" + text.substr(0, text.size() / 2 & ~std::size_t{1}) + wrong + text.substr(text.size() / 2 & ~std::size_t{1}) + R"("})";
      if (Json::accept(bad)) continue;  // the cut split an escape into a valid one
      EXPECT_EQ(outcome(best.parse(bad, AgentKind::Claude)), outcome(portable.parse(bad, AgentKind::Claude)));
      // Equal outcomes could also mean that both accepted the line, so the error is checked
      // separately.
      EXPECT_TRUE(outcome(best.parse(bad, AgentKind::Claude)).starts_with("error: "));
    }
  }
  // Control bytes left raw, which a strict reader refuses: the kernels still agree.
  const std::string raw = R"({"summary":")" + std::string(300, 'a') + "\t raw \x01 bytes \x7f" + std::string(40, 'b') + R"(\t"})";
  // No expected text is given: the kernels may take or refuse these bytes as long as they do the
  // same.
  EXPECT_EQ(outcome(best.parse(raw, AgentKind::Claude)), outcome(portable.parse(raw, AgentKind::Claude)));
}

TEST(LineParser, BothKernelsReadTheFixtureTranscriptsAlike) {
  LineParser best;
  LineParser portable(LineKernel::Portable);
  std::size_t lines = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(HK_TEST_FIXTURES_DIR) + "/sessions")) {
    if (entry.path().extension() != ".jsonl") continue;
    SCOPED_TRACE(entry.path().string());
    // The folder directly above a fixture decides which record format it is read as; any name but
    // "codex" means Claude.
    const AgentKind agent = entry.path().parent_path().filename() == "codex" ? AgentKind::Codex : AgentKind::Claude;
    const std::string text = hk::testing::read_text(entry.path().string());
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      // A last line without a newline runs to the end of the text, and at then becomes size + 1,
      // which ends the loop. Empty lines are parsed as well.
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + at, end - at);
      EXPECT_EQ(outcome(best.parse(line, agent)), outcome(portable.parse(line, agent))) << line;
      ++lines;
      at = end + 1;
    }
  }
  // Without this the test would pass when the fixture folder holds no transcripts and nothing was
  // compared.
  EXPECT_GT(lines, 20u);
}

}  // namespace
}  // namespace hk::sessions
