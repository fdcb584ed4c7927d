/*
 * Holds the texts that tell an agent what to do and in which shape to answer, plus a ready-made
 * answer and the tool rules for the checklist run. The shapes are a contract with the code that
 * reads the answers: headings, the "CHECK " prefix, the ";;" separator and the skill markers have
 * to match read_overview_answer, or parts of an answer are lost without an error. Checks from the
 * first answer come back as items of the second prompt. The fixed texts are function-local
 * statics, built on the first call and returned by reference for the rest of the program.
 */
#include "kit/overview_prompts.h"

namespace hk::kit {

// The limits of 12 checks and 5 skills are written out here and again as kMaxChecks and kMaxIdeas;
// asking for more than the reader keeps would lose the surplus. The Setup parts use "##" because
// the reader cuts at "# " headings only, so they stay inside the setup text. "None" under
// Checklist gives no "CHECK " line and so an empty list, for which run_setup_checks asks no agent.
// The test command is asked to change nothing because it is handed to the checklist run later.
const std::string& overview_prompt() {
  static const std::string text =
      "You are writing onboarding docs for the project in the current directory, for a developer on Linux who "
      "has never seen it.\n"
      "\n"
      "First explore the project with your tools: the README and other docs, the package manifests "
      "(package.json, Cargo.toml, pyproject.toml, requirements.txt, go.mod, Gemfile, composer.json, pubspec.yaml, "
      "build.gradle, Podfile and the like), lockfiles, version files (.nvmrc, .node-version, .tool-versions, "
      "rust-toolchain, .python-version), .env.example and similar files, Dockerfile and compose files, the Makefile "
      "and scripts, CI workflows, the top-level source folders, and the skills the project already has in "
      ".claude/skills and .claude/commands.\n"
      "\n"
      "Then output exactly four sections in Markdown and nothing else, no preamble:\n"
      "\n"
      "# Overview\n"
      "What the project is and does in 2-4 sentences. Then the tech stack, the folder structure (the main folders "
      "and what each holds), the main parts and how they fit together, and where to start reading the code.\n"
      "\n"
      "# Setup\n"
      "## Prerequisites: every tool to install, with the version the repo asks for, and the Linux install command "
      "(apt, nvm, rustup...).\n"
      "## Install: the exact commands to fetch dependencies.\n"
      "## Configuration: environment variables and secrets, which file they go in, and where to get each value.\n"
      "## Run: how to start it in development.\n"
      "## Build and test: how to build, test and lint.\n"
      "## Gotchas: anything easy to trip over.\n"
      "\n"
      "# Checklist\n"
      "Everything that has to be in place on this computer before the project runs, in the order to do it, at most "
      "12 items: each tool with its version, the installed dependencies, each config or secrets file, anything else "
      "the setup asks for. One line per item, with \" ;; \" between five parts:\n"
      "CHECK node ;; Node 20 or newer ;; node --version ;; nvm install 20 ;; required\n"
      "The parts are: a short id (lower-case letters, digits and hyphens); what has to be there; one command that "
      "shows whether it is there and changes nothing; the command or step that puts it in place; required or "
      "optional. Required is only what the project cannot start without in development; optional is everything "
      "else (a tool for one platform only such as Android or iOS builds, release and signing tools, speed-ups such "
      "as Watchman, linters, anything the README calls recommended). Ask for the lowest version that works, not the "
      "exact one CI uses, and test that dependencies are installed by their folder, not by a marker file. When "
      "nothing is needed, write \"None\".\n"
      "\n"
      "# Skills\n"
      "Up to 5 new Claude Code skills that would save time in this project: jobs a developer here repeats, such as "
      "starting it in development, running the tests and checks, building, releasing or deploying, seeding or "
      "resetting data. Propose one only when the repository shows the exact commands, and skip what .claude/skills "
      "or .claude/commands already covers. When nothing is worth adding, write \"None\". Write each skill as a "
      "complete SKILL.md between two marker lines, in exactly this shape:\n"
      "<<<SKILL run-dev\n"
      "---\n"
      "name: run-dev\n"
      "description: Start the app in development. Use when asked to run or start the project.\n"
      "---\n"
      "\n"
      "# Run dev\n"
      "\n"
      "1. A step with its exact command\n"
      "2. What to check, and what to report at the end\n"
      ">>>\n"
      "A name has lower-case letters, digits and hyphens. The steps are for an AI coding agent working in a "
      "terminal: the exact commands from this repository, what to check after each, what to report at the end. A "
      "command that keeps running, such as a development server or a watcher, is started in the background, with "
      "how to stop it.\n"
      "\n"
      "Style: plain language and short bullet lists, commands in fenced code blocks, file paths relative to the "
      "project root in backticks. Only state what the repository shows; write \"not found in the repo\" instead of "
      "guessing.";
  return text;
}

// Builds the prompt in three steps: the rules, one line per item, then the answer's shape. The
// items go between the two fixed texts so that "the items below" and "the id from the list" both
// point at them.
std::string checklist_prompt(const std::vector<Check>& items) {
  std::string text =
      "Check whether this Linux computer has everything the project in the current directory needs to run in "
      "development.\n"
      "Go through the items below. For each one run its check command, or a better one when that command cannot "
      "tell, read what comes back and decide.\n"
      "Only look: never install, update, create, delete or change anything, and do not start servers, builds or "
      "tests. Never print the value of a secret, say only whether it is there. When an item asks for a version, "
      "compare it with the one you find.\n"
      "\n"
      "Items, as id ;; what has to be there ;; check command ;; required or optional:\n";
  // An item becomes, for example, "node ;; Node 20 or newer ;; node --version ;; required". Id,
  // title and test of an item read by read_overview_answer hold no ";;", because they were split
  // there, so the four parts stay distinct. An empty test is written as "none given" to keep the
  // part from being blank; the agent then has to find a command of its own.
  for (const auto& item : items) {
    text += item.id + " ;; " + item.title + " ;; " + (item.test.empty() ? std::string("none given") : item.test) +
            " ;; " + (item.optional ? "optional" : "required") + "\n";
  }
  // The id has to come back unchanged, as it is what ties a result to its item. Of the three
  // states, "ok" is the word run_setup_checks counts as in place, so a change here needs one there
  // too.
  text +=
      "\n"
      "Then output one line per item and nothing else, exactly in this shape, with \" ;; \" between the three "
      "parts:\n"
      "\n"
      "RESULT node ;; ok ;; v20.19.4\n"
      "\n"
      "The parts are: the id from the list, then ok when it is in place, warn when it is there but not exactly as "
      "asked or you cannot be sure (another version that still works, a marker file that is absent while the thing "
      "itself is there), or missing only when it is really not there or too old to work, then a note of at most 12 "
      "words with what you found: the version, where it is, or what is wrong.";
  return text;
}

// Follows the shape overview_prompt asks for, so read_overview_answer finds every kind of content
// in it: an overview, a setup text with a code block, three checks and two skill ideas. The last
// check ends in "optional" and the other two in "required", which covers both values of that flag.
// Both skills begin with front matter, so add_skill_idea keeps their text as it is. Keep this in
// step when the format changes.
const std::string& fake_overview_answer() {
  static const std::string text =
      "# Overview\n"
      "A fake guide, shown because HARBORKIT_FAKE_OVERVIEW is set. Claude did not read this folder.\n"
      "\n"
      "# Setup\n"
      "## Run\n"
      "```sh\n"
      "npm run dev\n"
      "```\n"
      "\n"
      "# Checklist\n"
      "CHECK node ;; Node 20 or newer ;; node --version ;; nvm install 20 ;; required\n"
      "CHECK deps ;; Dependencies installed ;; test -d node_modules ;; npm install ;; required\n"
      "CHECK watchman ;; Watchman for faster reloads ;; watchman --version ;; sudo apt install watchman ;; optional\n"
      "\n"
      "# Skills\n"
      "<<<SKILL run-dev\n"
      "---\n"
      "name: run-dev\n"
      "description: Start the app in development. Use when asked to run or start the project.\n"
      "---\n"
      "\n"
      "# Run dev\n"
      "\n"
      "1. Run `npm run dev` in the background\n"
      "2. Report the address it prints and how to stop it\n"
      ">>>\n"
      "<<<SKILL check\n"
      "---\n"
      "name: check\n"
      "description: Type-check, test and build. Use before a commit.\n"
      "---\n"
      "\n"
      "# Check\n"
      "\n"
      "1. Run `npx tsc --noEmit -p .`\n"
      "2. Run the tests\n"
      "3. Report what failed, or that all passed\n"
      ">>>\n";
  return text;
}

// Backs up the prompt's "Only look" with rules for the tools themselves. The value is one
// comma-separated string, so a rule must not contain a comma of its own.
const std::string& checklist_allowed_tools() {
  static const std::string text = [] {
    // Prefix rules stop at shell operators, so "ls:*" never allows "ls && rm …"; version
    // queries are allowed as exact commands of the usual tools only.
    std::string out = "Read,Glob,Grep,Bash(which:*),Bash(command -v:*),Bash(test:*),Bash(ls:*)";
    for (const char* tool :
         {"node", "npm", "npx", "pnpm", "yarn", "bun", "deno", "python", "python3", "pip", "pip3", "uv", "poetry",
          "pipenv", "go", "rustc", "cargo", "rustup", "java", "javac", "gradle", "mvn", "kotlin", "ruby", "gem",
          "bundle", "bundler", "php", "composer", "dotnet", "docker", "podman", "git", "git-lfs", "make", "cmake",
          "ninja", "gcc", "g++", "clang", "flutter", "dart", "swift", "elixir", "mix", "erl", "terraform",
          "kubectl", "helm", "watchman", "psql", "mysql", "redis-server", "sqlite3", "protoc", "nvm", "pyenv",
          "rbenv", "asdf", "mise", "direnv", "just", "task", "zig", "deno", "sdkmanager", "adb"}) {
      // A std::string is needed for the joins below, as two character pointers cannot be added.
      std::string t = tool;
      // Programs differ in how they are asked for their version, as in "node --version", "go
      // version" and "java -version", so each gets four spellings. For node this adds "Bash(node
      // --version)", "Bash(node -v)", "Bash(node version)" and "Bash(node -version)". The leading
      // comma is right for the first tool too, because the string already holds the rules above.
      out += ",Bash(" + t + " --version),Bash(" + t + " -v),Bash(" + t + " version),Bash(" + t + " -version)";
    }
    return out;
  }();
  return text;
}

}  // namespace hk::kit
