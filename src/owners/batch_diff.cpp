/*
 * Gets diffs and line counts for many files with one git call per batch instead of one per file.
 * The combined diff is cut at its "diff --git" headers, and each header is matched against the
 * paths that were asked for. Cutting is all or nothing: one header or line that does not fit
 * rejects the whole batch, which is then asked file by file. The counts take the same way back
 * when their git call fails.
 */
#include "owners/batch_diff.h"

#include "core/log.h"
#include "core/text.h"
#include "owners/owner_git.h"
#include "programs/git_parsers.h"

namespace hk::owners {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; the end of the text counts as a start too.
bool char_start(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Undoes git's quoting of unusual paths: \303\251 becomes the bytes C3 A9, which is é. A lone
// trailing backslash, an unknown escape or a result that is not UTF-8 gives nothing.
std::optional<std::string> unescape_quoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    char e = text[i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: {
        // Three octal digits are needed, the first at most 3, so the value stays within a byte:
        // \377 is 255.
        if (e < '0' || e > '3' || i + 2 >= text.size()) return std::nullopt;
        char d1 = text[i + 1], d2 = text[i + 2];
        if (d1 < '0' || d1 > '7' || d2 < '0' || d2 > '7') return std::nullopt;
        out += static_cast<char>((e - '0') * 64 + (d1 - '0') * 8 + (d2 - '0'));
        i += 2;
      }
    }
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// The path of the header for one prefix length, when its two halves agree.
std::optional<std::string_view> halves_path(std::string_view rest, std::string_view sep, std::size_t p) {
  // Splits by length, not at a space, so paths with spaces work. For "a/x.c b/x.c" with p = 2, 11
  // - 1 - 4 leaves 6, so h is 3 and both halves end in "x.c".
  if (rest.size() < sep.size() + 2 * p) return std::nullopt;
  std::size_t left = rest.size() - sep.size() - 2 * p;
  if (left % 2 != 0) return std::nullopt;
  std::size_t h = left / 2;
  std::string_view first = rest.substr(0, p + h);
  if (rest.substr(p + h, sep.size()) != sep) return std::nullopt;
  std::string_view second = rest.substr(p + h + sep.size());
  for (std::size_t cut : {p, p + h, p + h + sep.size(), p + h + sep.size() + p}) {
    if (!char_start(rest, cut)) return std::nullopt;
  }
  if (first.substr(p) != second.substr(p)) return std::nullopt;
  // Equal prefixes belong to the path itself: without this, "src/x src/x" with p = 2 would yield
  // "c/x".
  if (p > 0 && first.substr(0, p) == second.substr(0, p)) return std::nullopt;
  return first.substr(p);
}

}  // namespace

std::optional<std::string> decode_diff_header(std::string_view line, const std::set<std::string>& paths,
                                              std::optional<std::size_t>& prefix) {
  std::string_view rest = line;
  while (rest.ends_with('\n')) rest.remove_suffix(1);
  // The caller must have checked that the line starts with this text; removing more than there is
  // would be undefined.
  rest.remove_prefix(std::string_view("diff --git ").size());
  bool quoted = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"';
  std::string_view sep = " ";
  if (quoted) {
    rest = rest.substr(1, rest.size() - 2);
    sep = "\" \"";
  }
  std::vector<std::size_t> lengths;
  // The length found at the first header is kept for the later ones, so one output is read with
  // one prefix length throughout.
  if (prefix) lengths.push_back(*prefix);
  else {
    // Tries the usual a/ and b/ first, then no prefix, then other lengths up to 16.
    lengths = {2, 0, 1};
    for (std::size_t p = 3; p <= 16; ++p) lengths.push_back(p);
  }
  for (std::size_t p : lengths) {
    auto half = halves_path(rest, sep, p);
    if (!half) continue;
    std::string path(*half);
    if (quoted) {
      auto unescaped = unescape_quoted(*half);
      if (!unescaped) return std::nullopt;
      path = std::move(*unescaped);
    }
    if (!paths.contains(path)) continue;
    prefix = p;
    return path;
  }
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> cut_combined_diff(std::string_view output,
                                                                     const std::vector<std::string>& batch) {
  std::set<std::string> paths(batch.begin(), batch.end());
  std::map<std::string, std::string> texts;
  // Gives each path an entry up front, so a file without changes comes back with an empty text.
  for (const auto& path : batch) texts[path];
  std::set<std::string> had_section;
  const std::string* current = nullptr;
  std::optional<std::size_t> prefix;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t nl = output.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? output.size() : nl + 1;
    std::string_view line = output.substr(start, end - start);
    start = end;
    // Content lines of a diff begin with a sign or a space, so file text cannot pass for a header
    // here.
    if (line.size() >= 11 && line.starts_with("diff --git ")) {
      auto path = decode_diff_header(line, paths, prefix);
      if (!path) return std::nullopt;
      // Neighbouring sections of one path are joined, as when git shows a change of file type as a
      // deletion and a creation. A path that returns after another one rejects the output.
      if (!current || *current != *path) {
        if (had_section.contains(*path)) return std::nullopt;
        had_section.insert(*path);
        // Points at the map's own key, which stays in place while texts grow; the path is known to
        // be there because it came from the batch.
        current = &texts.find(*path)->first;
      }
    } else if (line.starts_with("* ") || !current) {
      return std::nullopt;
    }
    texts[*current].append(line);
  }
  return texts;
}

std::map<std::string, DiffResult> batch_diffs(const std::string& root, const std::vector<std::string>& paths) {
  std::map<std::string, DiffResult> results;
  for (const auto& batch : path_batches(paths)) {
    std::vector<std::string> args{"diff",          "-U0",      "--inter-hunk-context=0", "--no-color", "--no-ext-diff",
                                  "--no-textconv", "--no-renames", "HEAD",                 "--"};
    args.insert(args.end(), batch.begin(), batch.end());
    // A failed git call and a failed cut both fall through to the single-file calls below.
    if (auto out = run_git_piped(root, args)) {
      if (auto cut = cut_combined_diff(utf8_lossy(*out), batch)) {
        for (auto& [path, text] : *cut) results.insert_or_assign(path, std::move(text));
        continue;
      }
    }
    log_throttled("owners", "could not cut one git diff into files, asking for each file");
    for (const auto& path : batch) results.insert_or_assign(path, diff_one_file(root, path));
  }
  return results;
}

std::map<std::string, LineCounts> batch_counts(const std::string& root, const std::vector<std::string>& paths) {
  std::map<std::string, LineCounts> counts;
  for (const auto& batch : path_batches(paths)) {
    std::vector<std::string> args{"diff", "--numstat", "-z", "--no-renames", "HEAD", "--"};
    args.insert(args.end(), batch.begin(), batch.end());
    auto out = run_git_piped(root, args);
    if (!out) {
      // Only this batch falls back to single calls; the other batches keep their combined result.
      for (const auto& path : batch) counts.try_emplace(path, numstat_for_file(root, path, "M"));
      continue;
    }
    const std::string text = utf8_lossy(*out);
    // With -z git ends records with a NUL and leaves paths unquoted, so no unescaping is needed.
    // Unlike in batch_diffs, a path git reports nothing for gets no entry here.
    for (std::string_view piece : split(text, '\0')) {
      if (auto record = parse_numstat_line(piece)) counts.try_emplace(record->path, record->added, record->removed);
    }
  }
  return counts;
}

}  // namespace hk::owners
