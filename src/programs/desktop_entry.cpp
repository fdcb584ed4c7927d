/*
 * Parses desktop entry text into groups of keys and turns an Exec value into an argument list. A
 * value is unescaped twice, in a fixed order: once when parse_desktop_entry stores it, then by the
 * quoting rules of split_exec. After that, expand_exec replaces the field codes with what the
 * caller's callback returns. The remaining functions list the data folders in order of preference
 * and write a path as a file URI.
 */
#include "programs/desktop_entry.h"

#include <cstdlib>

#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"

namespace hk {
namespace fs = std::filesystem;

// A key that is present without a value gives an empty string, while a missing group or key gives
// nullopt.
std::optional<std::string> DesktopEntry::get(std::string_view group, std::string_view key) const {
  auto g = groups.find(std::string(group));
  if (g == groups.end()) return std::nullopt;
  auto k = g->second.find(std::string(key));
  if (k == g->second.end()) return std::nullopt;
  return k->second;
}

namespace {

// Undoes the string escapes of a value. A backslash before any other character stays, so
// the Exec quoting level sees it (the format writes a literal backslash in Exec as "\\\\").
std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash at the very end has no partner and is kept. Four backslashes leave this function
    // as two, which split_exec reduces to one inside quotes.
    if (c != '\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    char n = value[++i];
    switch (n) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += n;
    }
  }
  return out;
}

// The carriage return is dropped at the end only, so files with CRLF line ends parse like the
// others.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<DesktopEntry, std::string> parse_desktop_entry(std::string_view text) {
  DesktopEntry entry;
  std::string group;
  int number = 0;
  for (auto raw : split(text, '\n')) {
    ++number;
    auto line = trim_ascii(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone "[" fails here too, so the length minus 2 below cannot wrap around.
      if (line.back() != ']') return std::unexpected("Line " + std::to_string(number) + " is not a group header.");
      group = std::string(line.substr(1, line.size() - 2));
      // Creates the group even if no key follows; a repeated header goes on filling the same
      // group.
      entry.groups[group];
      continue;
    }
    // Only the first "=" splits the line: "Exec=env A=1 app" gives the key "Exec" and the value
    // "env A=1 app".
    auto eq = line.find('=');
    if (eq == std::string_view::npos || group.empty()) {
      return std::unexpected("Line " + std::to_string(number) + " is not a key and value.");
    }
    std::string key(trim_ascii(line.substr(0, eq)));
    auto& keys = entry.groups[group];
    // The first occurrence of a key wins, as desktop environments read these files.
    keys.try_emplace(key, unescape_value(trim_ascii(line.substr(eq + 1))));
  }
  return entry;
}

std::expected<DesktopEntry, std::string> read_desktop_entry(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return std::unexpected(text.error());
  auto entry = parse_desktop_entry(*text);
  if (entry) entry->file = file;
  return entry;
}

std::expected<std::vector<std::string>, std::string> split_exec(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from the word's text so that a quoted empty string still yields an empty argument.
  bool in_word = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    // A quote may open in the middle of a word, and the text around it joins up: a"b c"d becomes
    // the one word "ab cd".
    if (c != '"') {
      word += c;
      continue;
    }
    bool closed = false;
    for (++i; i < exec.size(); ++i) {
      char q = exec[i];
      if (q == '"') {
        closed = true;
        break;
      }
      if (q == '\\' && i + 1 < exec.size()) {
        char n = exec[i + 1];
        // Inside quotes a backslash escapes these four characters; before any other it stays as
        // text. Outside quotes it is an ordinary character.
        if (n == '"' || n == '`' || n == '$' || n == '\\') {
          word += n;
          ++i;
          continue;
        }
      }
      word += q;
    }
    if (!closed) return std::unexpected(std::string("The Exec line has an unclosed quote."));
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::expected<std::vector<std::string>, std::string> expand_exec(std::string_view exec, const FieldCodes& codes) {
  // Splitting comes before the codes are filled in, so a file name with spaces stays one argument.
  auto words = split_exec(exec);
  if (!words) return std::unexpected(words.error());
  std::vector<std::string> argv;
  for (const auto& word : *words) {
    // A word that is nothing but a code can become any number of arguments: two values add two,
    // and nullopt or an empty list drops the word.
    if (word.size() == 2 && word[0] == '%' && word[1] != '%') {
      if (auto values = codes(word[1])) argv.insert(argv.end(), values->begin(), values->end());
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        out += word[i];
        continue;
      }
      char code = word[++i];
      if (code == '%') {
        out += '%';
        continue;
      }
      // Inside a longer word only the first value fits. With no value the code vanishes and the
      // rest stays, so "--name=%c" becomes "--name=".
      if (auto values = codes(code); values && !values->empty()) out += values->front();
    }
    argv.push_back(std::move(out));
  }
  return argv;
}

std::vector<fs::path> xdg_data_dirs() {
  std::vector<fs::path> dirs;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored like an unset one. The user's own folder comes first,
  // ahead of the shared ones.
  if (data_home && *data_home == '/') dirs.emplace_back(data_home);
  else if (auto home = home_dir()) dirs.push_back(*home / ".local" / "share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
  for (auto dir : split(list, ':')) {
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(std::string(dir));
  }
  return dirs;
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace hk
