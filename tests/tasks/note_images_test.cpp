#include "tasks/note_images.h"

#include <gtest/gtest.h>

#include <regex>

#include "tasks/store_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::LoadedStore;
using hk::testing::read_text;

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF", 10);

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
             std::uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string url_safe(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

TEST(NoteImages, DecodingAcceptsBothAlphabetsAndSkipsOnlyLineBreaksAndSpaces) {
  // Bytes chosen so that the standard text holds both "+" and "/".
  const std::string bytes = std::string("\xfb\xff\xbf\x3e\x0f", 5) + kPng;
  const std::string plain = base64(bytes);
  ASSERT_NE(plain.find('+'), std::string::npos);
  ASSERT_NE(plain.find('/'), std::string::npos);
  std::string wrapped;
  for (std::size_t i = 0; i < plain.size(); i += 7) wrapped += plain.substr(i, 7) + (i % 2 ? "\r\n" : " \n");
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"bare", plain},
      {"data URL", "data:image/png;base64," + plain},
      {"header that lies", "data:image/gif;base64," + plain},
      {"URL-safe alphabet", url_safe(plain)},
      {"line breaks and spaces", wrapped},
      {"white space around", "\t\n " + plain + " \t"},
      {"junk after the end", plain + "=*\t!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_note_image(c.data), (std::expected<std::string, std::string>(bytes)));
  }
}

TEST(NoteImages, Refusals) {
  using Result = std::expected<std::string, std::string>;
  auto refused = [](const char* text) { return Result(std::unexpected(text)); };
  const std::string not_image = "Only PNG, JPEG, GIF and WebP images can be added";
  struct Case {
    const char* name;
    std::string data;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", not_image},
      {"only a header", "data:image/png;base64,", not_image},
      {"only white space", " \n ", not_image},
      {"a star", base64(kPng).insert(4, "*"), "This image could not be read"},
      {"a tab inside", base64(kPng).insert(4, "\t"), "This image could not be read"},
      {"three zero bytes", "AAAA=junk", not_image},
      {"two bytes", base64("\xff\xd8"), not_image},
      {"GIF88a", base64("GIF88a;;;;"), not_image},
      {"WebP of 12 bytes", base64(std::string("RIFF\0\0\0\0WEBP", 12)), not_image},
      {"text", base64("hello world"), not_image},
  };
  LoadedStore loaded;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_note_image_blocking(c.data), refused(c.error.c_str()));
  }
  EXPECT_FALSE(fs::exists(loaded.notes_dir()));
}

TEST(NoteImages, TheTypeComesFromTheBytes) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> ext;
  };
  const Case cases[] = {
      {kPng, "png"},
      {kPng.substr(0, 7), std::nullopt},
      {kJpeg, "jpg"},
      {"\xff\xd8\xff", "jpg"},
      {"GIF87a", "gif"},
      {"GIF89a", "gif"},
      {"GIF88a", std::nullopt},
      {std::string("RIFF\0\0\0\0WEBP", 12), std::nullopt},
      {std::string("RIFF\0\0\0\0WEBPV", 13), "webp"},
      {std::string("RIFF\0\0\0\0WAVEf", 13), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(image_extension(c.bytes), c.ext);
  }
}

TEST(NoteImages, SavedFilesAreNamedByIdAndTypeInTheNotesFolder) {
  LoadedStore loaded;
  struct Case {
    std::string bytes;
    const char* ext;
    std::size_t kb;
  };
  const Case cases[] = {
      {kPng, "png", 0},
      {kJpeg + std::string(2048 + 100, 'j'), "jpg", 2},
      {std::string("RIFF\0\0\0\0WEBPV", 13), "webp", 0},
  };
  std::string previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    // A data URL that names another type is saved by its bytes.
    hk::testing::capture_log();
    auto path = save_note_image_blocking("data:image/png;base64," + base64(c.bytes));
    std::string log = hk::testing::captured_log();
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::path(*path).parent_path(), loaded.notes_dir());
    EXPECT_TRUE(std::regex_match(fs::path(*path).filename().string(),
                                 std::regex(std::string(R"(img-[0-9a-z]+-\d+\.)") + c.ext)))
        << *path;
    EXPECT_NE(*path, previous);
    previous = *path;
    EXPECT_EQ(read_text(*path), c.bytes);
    EXPECT_NE(log.find("notes: saved " + *path + " (" + std::to_string(c.kb) + " KB)\n"), std::string::npos) << log;
  }
  // Saving an image changes nothing the store keeps.
  EXPECT_EQ(loaded.version(), 0u);
}

TEST(NoteImages, TenMebibytesAreTheLimit) {
  LoadedStore loaded;
  std::string bytes = kPng;
  bytes.resize(kMaxNoteImageBytes, '\0');
  auto path = save_note_image_blocking(base64(bytes));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::file_size(*path), kMaxNoteImageBytes);
  bytes += '\0';
  EXPECT_EQ(save_note_image_blocking(base64(bytes)),
            (std::expected<std::string, std::string>(std::unexpected("Images can be up to 10 MB"))));
  // The limit is judged after the whole text is read: a bad byte at the end still counts.
  std::string text = base64(bytes);
  text.insert(text.size() - 4, "*");
  EXPECT_EQ(save_note_image_blocking(text),
            (std::expected<std::string, std::string>(std::unexpected("This image could not be read"))));
}

}  // namespace
}  // namespace hk
