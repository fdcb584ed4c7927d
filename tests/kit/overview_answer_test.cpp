/*
 * Feeds hand-written answer texts to the parser and checks the four things it extracts: overview,
 * setup, checklist items and skill ideas. Skill blocks and check lines are taken out of the text,
 * and what remains is divided by its headings. The cases lean on sloppy input, such as wrapped
 * prose, odd bullets, repeated names and unclosed blocks, where the parser must still give a
 * usable result. Skill text building and the id rule are also tested directly.
 */
#include "kit/overview_answer.h"

#include <gtest/gtest.h>

namespace hk::kit {
namespace {

// A question mark marks an optional item, so one list comparison covers ids, order and that flag.
std::vector<std::string> ids(const OverviewAnswer& a) {
  std::vector<std::string> out;
  for (const auto& c : a.checks) out.push_back(c.id + (c.optional ? "?" : ""));
  return out;
}

std::vector<std::string> idea_names(const OverviewAnswer& a) {
  std::vector<std::string> out;
  for (const auto& i : a.ideas) out.push_back(i.name);
  return out;
}

TEST(OverviewAnswer, GoodAnswerInTheAskedShape) {
  // Mixes carriage returns, a bulleted check, backticks around a command and None lines, none of
  // which may reach the results. The id Deps is lowered to deps. The CHECK line inside the skill
  // block belongs to the skill and must not become a third item.
  auto a = read_overview_answer(
      "# Overview\r\nA shop.\r\n\r\n# Setup\n## Run\nnpm start\n\n# Checklist\n"
      "CHECK node ;; Node 20 ;; `node --version` ;; nvm install 20 ;; required\n"
      "- CHECK Deps ;; Dependencies ;; test -d node_modules ;; npm ci ;; OPTIONAL\n"
      "None\n# Skills\n<<<SKILL run-dev\n---\nname: run-dev\ndescription: Start it\n---\n\n# Run dev\n"
      "CHECK inside ;; stays in the skill ;; x ;; y\n>>>\nNone\n");
  EXPECT_EQ(a.overview, "A shop.");
  EXPECT_EQ(a.setup, "## Run\nnpm start");
  EXPECT_EQ(ids(a), (std::vector<std::string>{"node", "deps?"}));
  EXPECT_EQ(a.checks[0].test, "node --version");
  EXPECT_EQ(a.checks[0].fix, "nvm install 20");
  EXPECT_EQ(a.checks[1].title, "Dependencies");
  ASSERT_EQ(idea_names(a), (std::vector<std::string>{"run-dev"}));
  EXPECT_EQ(a.ideas[0].desc, "Start it");
  EXPECT_EQ(a.ideas[0].text,
            "---\nname: run-dev\ndescription: Start it\n---\n\n# Run dev\nCHECK inside ;; stays in the skill ;; x ;; y\n");
}

TEST(OverviewAnswer, ProseWrappedAndOddSections) {
  struct Case {
    const char* what;
    std::string text;
    std::string overview, setup;
  };
  // Without a setup heading the whole remaining text becomes the overview, its own heading
  // included. The two sections may come in either order, and a Skills heading between them does
  // not end the first. A heading needs a single # followed by a space.
  const std::vector<Case> cases = {
      {"prose around, no setup heading", "Sure! Here it is.\n\n# Overview\nA tool.\n\nHope this helps.",
       "Sure! Here it is.\n\n# Overview\nA tool.\n\nHope this helps.", ""},
      {"setup before overview", "# Setup\nrun it\n# Overview\nwhat it is\n# Skills\nNone", "what it is", "run it"},
      {"skills heading between the two stays inside", "# Overview\nA\n# Skills\nB\n# Setup\nC\n# Checklist\nNone",
       "A\n# Skills\nB", "C"},
      {"lower case heading counts, ## does not", "# overview\nA\n## Setup\nB\n#Setup\nC\n# SETUP\nD",
       "A\n## Setup\nB\n#Setup\nC", "D"},
      {"indented heading", "  # Overview\nA\n\t# Setup\nB", "A", "B"},
      {"empty", "", "", ""},
      {"only blocks and checks", "<<<SKILL a\nx\n>>>\nCHECK a ;; b", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = read_overview_answer(c.text);
    EXPECT_EQ(a.overview, c.overview);
    EXPECT_EQ(a.setup, c.setup);
  }
}

TEST(OverviewAnswer, ChecklistLines) {
  std::string text = "# Overview\nx\n";
  // Dropped here are ids with an underscore or an edge hyphen, blank or absent titles, and the
  // second a. For m the fifth part decides, so the trailing optional has no effect; fine also
  // leaves n required.
  for (const char* line : {"CHECK a ;; A", "* CHECK b ;; B ;; t ;; f ;; Optional", "   CHECK c ;; C ;; t ;; f ;; opt-in",
                           "1. CHECK d ;; D", "check e ;; E", "CHECK F-Cap ;; F", "CHECK g_h ;; G", "CHECK -i ;; I",
                           "CHECK j- ;; J", "CHECK k ;;   ", "CHECK l", "CHECK a ;; again",
                           "CHECK m ;; M ;; t ;; f ;; required ;; optional", "CHECK n ;; N ;; t ;; f ;; fine"}) {
    text += line;
    text += "\n";
  }
  auto a = read_overview_answer(text);
  EXPECT_EQ(ids(a), (std::vector<std::string>{"a", "b?", "c?", "f-cap", "m", "n"}));
  EXPECT_EQ(a.checks[0].title, "A");
  // Numbered and lower-case lines are not seen as checks and stay as prose, while malformed CHECK
  // lines are removed from the text even though they give no item.
  EXPECT_EQ(a.overview, "# Overview\nx\n1. CHECK d ;; D\ncheck e ;; E");
  // Thirteen valid lines give twelve items; a long part is cut to 400 characters.
  std::string many;
  for (int i = 0; i < 13; ++i) many += "CHECK i" + std::to_string(i) + " ;; " + std::string(500, 't') + "\n";
  auto b = read_overview_answer(many);
  ASSERT_EQ(b.checks.size(), 12u);
  EXPECT_EQ(b.checks.back().id, "i11");
  EXPECT_EQ(b.checks[0].title.size(), 400u);
}

TEST(OverviewAnswer, SkillBlocks) {
  // Long enough to exceed the size limit for a skill, so big must be missing from the names below.
  std::string huge(16'400, 'x');
  auto a = read_overview_answer(
      "<<<SKILL First>>>\nDo the first thing\n>>>\n"
      "<<<SKILL /second\n```md\n# Second\nsteps \"quoted\" \\ slash\n```\n"
      "<<<SKILL has space\nno name\n>>>\n"
      "<<<SKILL has space\n---\nname: Fixed\n---\nbody\n>>>\n"
      "<<<SKILL empty\n>>>\n"
      "<<<SKILL first\nrepeat\n>>>\n"
      "<<<SKILL big\n" + huge + "\n>>>\n"
      "<<<SKILL c\nc\n>>>\n<<<SKILL d\nd\n>>>\n<<<SKILL e\ne\n>>>\n"
      "<<<SKILL unclosed\ntail");
  // Block names are lowered and lose a leading slash or trailing >>>. A name with a space is
  // rescued by a name in the front matter. A new block start also ends the open one, as after
  // second. The five names fill the limit, so e and unclosed are left out.
  EXPECT_EQ(idea_names(a), (std::vector<std::string>{"first", "second", "fixed", "c", "d"}));
  EXPECT_EQ(a.ideas[0].text, "---\nname: first\ndescription: \"Do the first thing\"\n---\n\nDo the first thing\n");
  EXPECT_EQ(a.ideas[1].desc, "Second");
  // The surrounding code fence is gone, and the description comes from the first heading without
  // its # mark.
  EXPECT_EQ(a.ideas[1].text,
            "---\nname: second\ndescription: \"Second\"\n---\n\n# Second\nsteps \"quoted\" \\ slash\n");
  // Front matter already present is kept as written, capital letter included; just the idea's name
  // is lowered.
  EXPECT_EQ(a.ideas[2].text, "---\nname: Fixed\n---\nbody\n");

  std::vector<Idea> ideas;
  add_skill_idea(ideas, "q", "say \"hi\" \\ now");
  ASSERT_EQ(ideas.size(), 1u);
  // Quotes and backslashes are escaped in the quoted description but left untouched in the body.
  EXPECT_EQ(ideas[0].text, "---\nname: q\ndescription: \"say \\\"hi\\\" \\\\ now\"\n---\n\nsay \"hi\" \\ now\n");
  add_skill_idea(ideas, "hashes", "###\n");
  ASSERT_EQ(ideas.size(), 2u);
  // Nothing is left once the # marks are stripped, so the description is empty and the front
  // matter falls back to a phrase made from the name.
  EXPECT_EQ(ideas[1].desc, "");
  EXPECT_EQ(ideas[1].text, "---\nname: hashes\ndescription: \"Run hashes\"\n---\n\n###\n");
  // An unclosed block at the end still gives its idea.
  auto b = read_overview_answer("# Overview\nx\n<<<SKILL last\nthe end");
  EXPECT_EQ(idea_names(b), (std::vector<std::string>{"last"}));
  EXPECT_EQ(b.overview, "# Overview\nx");
}

TEST(OverviewAnswer, ShortIds) {
  // Pins the length limit at 64 and 65, and rejects edge hyphens, capitals, underscores and
  // non-ASCII letters.
  for (auto [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"a", true}, {"a-1", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
           {"", false}, {"-a", false}, {"a-", false}, {"A", false}, {"a_b", false}, {"é", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_short_id(text), ok);
  }
}

}  // namespace
}  // namespace hk::kit
