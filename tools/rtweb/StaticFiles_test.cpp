/*
 * Checks the static file service end to end: choosing an encoding, matching tags, and serving
 * files from disk plain, compressed or as not modified. The first two tests call free functions
 * with literal headers. The others use a fixture that writes a repetitive script into a directory
 * of its own and holds one StaticFiles, whose kept bytes and count of compressions carry over from
 * one request to the next within a test. Compressed bodies are unpacked with the real brotli and
 * zlib decoders and compared with the file, so a wrong encoding label shows up as wrong contents.
 */
#include "StaticFiles.h"

#include <brotli/decode.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rtweb {
namespace {

namespace fs = std::filesystem;

const char* const kScript = "text/javascript; charset=utf-8";

std::string unbrotli(const std::string& packed) {
  // The output buffer is a fixed 1 MiB, enough for the fixture's script of 58890 bytes. The
  // decoder takes `size` as the room available and leaves the bytes written in it, hence the
  // resize afterwards. A failure returns a marker text, which then shows up in the failed
  // comparison.
  std::string out(1 << 20, '\0');
  size_t size = out.size();
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()),
                              &size, reinterpret_cast<uint8_t*>(&out[0])) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return "<not brotli>";
  out.resize(size);
  return out;
}

std::string ungzip(const std::string& packed) {
  z_stream stream{};
  // 15 is the largest window and the added 16 makes zlib accept a gzip wrapper only, so a bare
  // zlib stream fails here.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "<no zlib>";
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  // All input and room for all output are given at once, so one call must reach the end of the
  // stream. Anything but Z_STREAM_END, such as a cut-off body, counts as not gzip.
  int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "<not gzip>";
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory;
    // the removal that follows clears what an earlier process with the same id may have left.
    base_ = fs::temp_directory_path() / ("rtweb_static_" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    script_ = (base_ / "three.js").string();
    write(script_, text("const value = 1;\n"));
  }
  void TearDown() override { fs::remove_all(base_); }
  static std::string text(const std::string& line, int times = 2000) {
    std::string all;
    // The running number makes the lines differ while they stay very repetitive, so the text
    // compresses well.
    for (int i = 0; i < times; ++i) all += line + "// line " + std::to_string(i) + "\n";
    return all;
  }
  static void write(const std::string& path, const std::string& contents) {
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the caller reads the file or sets its time.
    std::ofstream(path, std::ios::binary) << contents;
  }
  static std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  fs::path base_;
  std::string script_;
  StaticFiles files_;
};

TEST(ChooseEncoding, PrefersBrotliAndHonoursRefusals) {
  // Equal weights go to br, a higher q wins over that preference, and q=0 refuses. A star stands
  // for encodings not named: in "br;q=0, *;q=0.3" br stays refused, so gzip takes the star's 0.3.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"gzip, deflate, br", "br"},
      {"gzip, deflate", "gzip"},
      {"GZIP", "gzip"},
      {"br;q=0, gzip", "gzip"},
      {"br;q=0.5, gzip;q=0.8", "gzip"},
      {"br;q=0", ""},
      {"gzip;q=0", ""},
      {"*", "br"},
      {"gzip;q=0, *", "br"},
      {"br;q=0, *;q=0.3", "gzip"},
      {"identity", ""},
      {"deflate", ""},
  };
  for (const auto& [header, wanted] : cases)
    EXPECT_EQ(chooseEncoding(header), wanted) << "Accept-Encoding: " << header;
}

TEST(EtagMatches, ComparesWeaklyAndAcceptsLists) {
  EXPECT_TRUE(etagMatches("\"abc-br\"", "\"abc-br\""));
  EXPECT_TRUE(etagMatches("W/\"abc-br\"", "\"abc-br\""));
  EXPECT_TRUE(etagMatches("\"old\", \"abc\"", "\"abc\""));
  EXPECT_TRUE(etagMatches("*", "\"abc\""));
  EXPECT_FALSE(etagMatches("\"abc\"", "\"abc-br\""));
  EXPECT_FALSE(etagMatches("", "\"abc\""));
}

TEST_F(StaticFilesTest, CompressesEachFileOncePerEncodingEvenWhenAskedAtOnce) {
  const std::string original = read(script_);
  std::vector<std::thread> clients;
  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated under them.
  std::vector<StaticReply> replies(8);
  for (size_t i = 0; i < replies.size(); ++i)
    clients.emplace_back([&, i] { replies[i] = files_.serve(script_, kScript, "gzip, br", ""); });
  for (auto& client : clients) client.join();
  EXPECT_EQ(files_.compressions(), 1u);
  for (const auto& reply : replies) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.encoding, "br");
    EXPECT_EQ(reply.body, replies[0].body) << "the kept bytes are shared, not made again";
  }
  EXPECT_LT(replies[0].body->size(), original.size() / 4);
  EXPECT_EQ(unbrotli(*replies[0].body), original);

  StaticReply zipped = files_.serve(script_, kScript, "gzip", "");
  EXPECT_EQ(zipped.encoding, "gzip");
  EXPECT_EQ(ungzip(*zipped.body), original);
  StaticReply plain = files_.serve(script_, kScript, "", "");
  EXPECT_EQ(plain.encoding, "");
  EXPECT_EQ(*plain.body, original);
  files_.serve(script_, kScript, "gzip", "");
  // One compression for br and one for gzip; the plain reply adds none, and the second gzip
  // request is answered from the kept bytes.
  EXPECT_EQ(files_.compressions(), 2u);
  // Each representation has its own tag.
  EXPECT_NE(replies[0].etag, zipped.etag);
  EXPECT_NE(zipped.etag, plain.etag);
  EXPECT_NE(plain.etag, replies[0].etag);
}

TEST_F(StaticFilesTest, AnswersNotModifiedToTheTagOfTheCurrentRepresentation) {
  StaticReply first = files_.serve(script_, kScript, "br", "");
  ASSERT_EQ(first.status, 200);
  StaticReply again = files_.serve(script_, kScript, "br", first.etag);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.etag, first.etag);
  EXPECT_FALSE(again.body);
  // The tag of the brotli form does not validate a copy in another encoding.
  EXPECT_EQ(files_.serve(script_, kScript, "gzip", first.etag).status, 200);
  EXPECT_EQ(files_.serve(script_, kScript, "br", "\"something else\"").status, 200);
}

TEST_F(StaticFilesTest, AChangedFileIsReadAndCompressedAgain) {
  StaticReply before = files_.serve(script_, kScript, "br", "");
  // The same size, so that only the contents and the time tell the change.
  std::string changed = read(script_);
  changed[0] = 'l';
  write(script_, changed);
  // Two writes in quick succession can get the same timestamp on a coarse clock, so the time is
  // moved on explicitly.
  fs::last_write_time(script_, fs::last_write_time(script_) + std::chrono::seconds(2));
  // Sending the old tag makes a stale answer visible: it would come back as 304.
  StaticReply after = files_.serve(script_, kScript, "br", before.etag);
  ASSERT_EQ(after.status, 200);
  EXPECT_NE(after.etag, before.etag);
  EXPECT_EQ(unbrotli(*after.body), changed);
  EXPECT_EQ(files_.compressions(), 2u);
}

TEST_F(StaticFilesTest, SendsAsTheyAreImagesSmallFilesAndFilesThatDoNotShrink) {
  const std::string image = (base_ / "view.png").string(), tiny = (base_ / "a.txt").string();
  // The contents are repetitive text that would shrink well, so an empty encoding here must come
  // from the image type and not from the bytes.
  write(image, text("pixels"));
  write(tiny, "x");
  StaticReply picture = files_.serve(image, "image/png", "br, gzip", "");
  EXPECT_EQ(picture.encoding, "");
  EXPECT_EQ(*picture.body, read(image));
  StaticReply small = files_.serve(tiny, "text/plain", "br, gzip", "");
  EXPECT_EQ(small.encoding, "");
  EXPECT_EQ(*small.body, "x");
  EXPECT_EQ(files_.serve((base_ / "missing.js").string(), kScript, "br", "").status, 404);
  EXPECT_TRUE(isCompressible("model/vrml"));
  EXPECT_TRUE(isCompressible("application/json"));
  EXPECT_FALSE(isCompressible("image/jpeg"));
}

}  // namespace
}  // namespace rtweb
