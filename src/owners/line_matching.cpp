/*
 * Decides which session each changed line of a file belongs to by comparing what recorded edits
 * changed with the lines of each hunk. Every edit is first reduced to its net lines and indexed by
 * line text; then, hunk by hunk, edits that match well enough make claims, larger claims win, and
 * leftover lines are filled in from the index or a neighbouring line. Removed and added lines of a
 * hunk share one numbering, removed first. Line keys are views into the caller's edits and hunks,
 * so both must stay alive and unchanged during the call.
 */
#include "owners/line_matching.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/text.h"

namespace hk::owners {

namespace {

// Bounds the product of the two middle lengths: 1,400 by 1,400 lines (1,960,000) still gets the
// table, 1,500 by 1,500 (2,250,000) gets the scan.
constexpr std::size_t kTableLimit = 2'000'000;

struct NetEdit {
  Slot session = kNoOwner;
  std::int64_t time = 0;
  std::vector<std::string_view> removed;  // keys
  std::vector<std::string_view> added;
};

struct IndexEntry {
  Slot session;
  std::int64_t time;
};
using LineIndex = std::unordered_map<std::string_view, std::vector<IndexEntry>>;

// Counts lines instead of collecting a set, so repeats cancel one for one: side {a, a, b} against
// other {a} keeps the second a and b. The result points into side's strings.
std::vector<std::string_view> net_lines(const std::vector<std::string>& side, const std::vector<std::string>& other) {
  std::unordered_map<std::string_view, int> pool;
  for (const auto& line : other) ++pool[line_key(line)];
  std::vector<std::string_view> kept;
  for (const auto& line : side) {
    auto it = pool.find(line_key(line));
    if (it != pool.end() && it->second > 0) {
      --it->second;
      continue;
    }
    kept.push_back(line_key(line));
  }
  return kept;
}

struct Claim {
  Slot session;
  std::int64_t time;
  std::vector<std::size_t> lines;
};

std::vector<std::uint32_t>& scratch_table() {
  thread_local std::vector<std::uint32_t> table;
  return table;
}

}  // namespace

std::string_view line_key(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool has_no_alnum(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      ascii = false;
      continue;
    }
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return false;
  }
  if (ascii) return true;
  for (char32_t cp : utf8_decode(text)) {
    auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
    auto type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
  }
  return true;
}

std::vector<std::size_t> common_lines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::size_t la = a.size(), lb = b.size(), shorter = std::min(la, lb);
  std::size_t p = 0;
  while (p < shorter && a[p] == b[p]) ++p;
  // Counting p in the bound keeps the suffix off lines the prefix took: {x} against {x, x} gives p
  // = 1 and q = 0, not two matches for one line.
  std::size_t q = 0;
  while (p + q < shorter && a[la - 1 - q] == b[lb - 1 - q]) ++q;
  std::size_t ma = la - p - q, mb = lb - p - q;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p; ++i) out.push_back(i);
  if (ma > 0 && mb > 0 && ma * mb <= kTableLimit) {
    std::size_t width = mb + 1;
    auto& table = scratch_table();
    // Cell (x, y) is the longest match between the middles from x and y onward. The extra zero row
    // and column end the recursion, and filling from the back lets the walk below go forward,
    // giving ascending positions.
    table.assign((ma + 1) * width, 0);
    auto at = [&](std::size_t x, std::size_t y) -> std::uint32_t& { return table[x * width + y]; };
    for (std::size_t x = ma; x-- > 0;) {
      for (std::size_t y = mb; y-- > 0;) {
        at(x, y) = a[p + x] == b[p + y] ? at(x + 1, y + 1) + 1 : std::max(at(x + 1, y), at(x, y + 1));
      }
    }
    std::size_t x = 0, y = 0;
    while (x < ma && y < mb) {
      if (a[p + x] == b[p + y]) {
        out.push_back(p + y);
        ++x;
        ++y;
      } else if (at(x + 1, y) >= at(x, y + 1)) {
        ++x;
      } else {
        ++y;
      }
    }
  } else if (ma > 0 && mb > 0) {
    // Each line of a takes the first equal line past the previous match, so an early far match can
    // cost later ones: {z, a, b} against {a, b, z} yields only z, where the table would yield a
    // and b.
    std::size_t cursor = 0;
    for (std::size_t x = 0; x < ma && cursor < mb; ++x) {
      for (std::size_t y = cursor; y < mb; ++y) {
        if (a[p + x] != b[p + y]) continue;
        out.push_back(p + y);
        cursor = y + 1;
        break;
      }
    }
  }
  for (std::size_t i = lb - q; i < lb; ++i) out.push_back(i);
  return out;
}

std::vector<HunkSlots> match_file_lines(const std::vector<Hunk>& hunks, const std::string& status,
                                        const std::vector<std::vector<const FileEdit*>>& edits) {
  std::vector<NetEdit> nets;
  LineIndex removed_index, added_index;
  for (std::size_t s = 0; s < edits.size(); ++s) {
    for (const FileEdit* edit : edits[s]) {
      NetEdit net{static_cast<Slot>(s), edit->time, net_lines(edit->removed, edit->added),
                  net_lines(edit->added, edit->removed)};
      for (auto key : net.added) added_index[key].push_back({net.session, net.time});
      for (auto key : net.removed) removed_index[key].push_back({net.session, net.time});
      nets.push_back(std::move(net));
    }
  }

  std::vector<HunkSlots> result;
  result.reserve(hunks.size());
  for (const Hunk& hunk : hunks) {
    const std::size_t r = hunk.removed.size();
    std::vector<std::string_view> removed_keys, added_keys;
    std::vector<std::string_view> texts;
    for (const auto& line : hunk.removed) {
      removed_keys.push_back(line_key(line));
      texts.push_back(line);
    }
    for (const auto& line : hunk.added) {
      added_keys.push_back(line_key(line));
      texts.push_back(line);
    }
    const std::size_t n = texts.size();
    std::vector<char> alnum(n);
    for (std::size_t i = 0; i < n; ++i) alnum[i] = !has_no_alnum(texts[i]);
    auto key_of = [&](std::size_t i) { return i < r ? removed_keys[i] : added_keys[i - r]; };
    auto index_of = [&](std::size_t i) -> const LineIndex& { return i < r ? removed_index : added_index; };
    auto entries_of = [&](std::size_t i) -> const std::vector<IndexEntry>* {
      const LineIndex& index = index_of(i);
      auto it = index.find(key_of(i));
      return it == index.end() ? nullptr : &it->second;
    };

    std::vector<Claim> claims;
    for (const NetEdit& net : nets) {
      std::vector<std::size_t> m = common_lines(net.removed, removed_keys);
      for (std::size_t pos : common_lines(net.added, added_keys)) m.push_back(pos + r);
      // A claim needs a matched line with a letter or digit, plus either such a line that only
      // this session's edits contain or a second matched line of any kind. One line shared with
      // another session claims nothing by itself.
      bool evidence = false, unique = false;
      for (std::size_t pos : m) {
        if (!alnum[pos]) continue;
        evidence = true;
        const auto* entries = entries_of(pos);
        if (entries && !entries->empty() &&
            std::all_of(entries->begin(), entries->end(), [&](const IndexEntry& e) { return e.session == net.session; })) {
          unique = true;
          break;
        }
      }
      if (!evidence || (!unique && m.size() < 2)) continue;
      claims.push_back(Claim{net.session, net.time, std::move(m)});
    }
    // Larger claims come first, so an older five-line match beats a newer two-line one; equal
    // sizes go to the newer edit, and full ties keep the order of the edits.
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
      if (a.lines.size() != b.lines.size()) return a.lines.size() > b.lines.size();
      return a.time > b.time;
    });
    std::vector<Slot> slots(n, kNoOwner);
    for (const Claim& claim : claims) {
      for (std::size_t pos : claim.lines) {
        if (slots[pos] == kNoOwner) slots[pos] = claim.session;
      }
    }

    // Looks back through the whole hunk before looking forward, and stops at the first line with a
    // letter or digit even if that line has no owner.
    auto neighbour = [&](std::size_t i) -> Slot {
      for (std::size_t j = i; j-- > 0;) {
        if (alnum[j]) return slots[j];
      }
      for (std::size_t j = i + 1; j < n; ++j) {
        if (alnum[j]) return slots[j];
      }
      return kNoOwner;
    };
    auto fill = [&](std::size_t i) {
      if (slots[i] != kNoOwner) return;
      Slot near = neighbour(i);
      if (!alnum[i]) {
        slots[i] = near;
        return;
      }
      const auto* entries = entries_of(i);
      if (!entries || entries->empty()) return;
      std::vector<Slot> sessions;
      for (const auto& e : *entries) {
        if (std::find(sessions.begin(), sessions.end(), e.session) == sessions.end()) sessions.push_back(e.session);
      }
      if (sessions.size() == 1) {
        slots[i] = sessions.front();
      } else if (near != kNoOwner && std::find(sessions.begin(), sessions.end(), near) != sessions.end()) {
        slots[i] = near;
      } else if (n == 1) {
        // Alone in its hunk, the line has no neighbour to decide between sessions, so the newest
        // edit does; equal times go to the later entry.
        const IndexEntry* newest = &entries->front();
        for (const auto& e : *entries) {
          if (e.time >= newest->time) newest = &e;
        }
        slots[i] = newest->session;
      }
    };
    // Lines with a letter or digit must settle first, because the second pass copies their owners
    // to braces and blank lines.
    for (std::size_t i = 0; i < n; ++i) {
      if (alnum[i]) fill(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!alnum[i]) fill(i);
    }
    result.push_back(HunkSlots{std::vector<Slot>(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(r)),
                               std::vector<Slot>(slots.begin() + static_cast<std::ptrdiff_t>(r), slots.end())});
  }

  // For a deleted file the newest edit marked as deleting it takes every removed line, overriding
  // the matches; without such an edit they stand.
  if (status == "D") {
    const FileEdit* newest = nullptr;
    Slot owner = kNoOwner;
    for (std::size_t s = 0; s < edits.size(); ++s) {
      for (const FileEdit* edit : edits[s]) {
        if (!edit->deleted) continue;
        if (!newest || edit->time >= newest->time) {
          newest = edit;
          owner = static_cast<Slot>(s);
        }
      }
    }
    if (newest) {
      for (auto& slots : result) std::fill(slots.removed.begin(), slots.removed.end(), owner);
    }
  }
  return result;
}

}  // namespace hk::owners
