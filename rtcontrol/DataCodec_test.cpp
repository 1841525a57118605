#include "DataCodec.h"
#include "DataExchange.h"

#include <gtest/gtest.h>

#include "BasicDataType.hh"
#include "InterfaceDataTypes.hh"
#include "Rlt2dcdpIF.hh"
#include "Rlt3DShapeIF.hh"
#include "RltSubpixelIF.hh"
#include "RltTrajectData.hh"
#include "common/Console.h"

using namespace rtcontrol;

namespace {

// Strings are marshalled with the code sets the ORB sets up.
class OrbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int argc = 0;
    // With argc 0 the ORB sees no command-line options.
    orb_ = CORBA::ORB_init(argc, nullptr);
  }
  void TearDown() override { orb_->destroy(); }

 private:
  CORBA::ORB_var orb_;
};
// Initialising this constant registers the environment before main runs. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kOrb = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

// The number of pixel bytes is independent of width and height, so a test can make an image that
// is too short. The bytes count up from fill, wrapping after 255: image(1, 1, 3, 7) holds 7, 8, 9.
RTC::CameraImage image(int width, int height, size_t pixelBytes, uint8_t fill) {
  RTC::CameraImage value;
  value.tm.sec = 0;
  value.tm.nsec = 0;
  value.width = static_cast<CORBA::UShort>(width);
  value.height = static_cast<CORBA::UShort>(height);
  value.bpp = 24;
  value.format = "bitmap";
  value.fDiv = 0.0;
  value.pixels.length(static_cast<CORBA::ULong>(pixelBytes));
  for (size_t i = 0; i < pixelBytes; ++i)
    value.pixels[static_cast<CORBA::ULong>(i)] = static_cast<uint8_t>(fill + i);
  return value;
}

}  // namespace

TEST(DataCodecTest, MarshalsPlainCdrFromOffsetZero) {
  RTC::TimedShort number;
  number.tm.sec = 1;
  number.tm.nsec = 2;
  // The two bytes differ, so the byte order shows: 0403 little-endian, 0304 big-endian. The dump
  // also proves that nothing precedes the seconds.
  number.data = 0x0304;
  EXPECT_EQ(hexDump(toCdr(number, true)), "01000000 02000000 0403");
  EXPECT_EQ(hexDump(toCdr(number, false)), "00000001 00000002 0304");

  RTC::TimedString text;
  text.tm.sec = 1;
  text.tm.nsec = 2;
  text.data = "ab";
  // The string length is 3 because CDR counts the terminating zero, seen as the last byte of
  // 616200.
  EXPECT_EQ(hexDump(toCdr(text, true)), "01000000 02000000 03000000 616200");

  // Alignment counts from the start: the double of a camera image follows its string at 8.
  RTC::CameraImage picture = image(1, 1, 3, 7);
  Bytes bytes = toCdr(picture, true);
  RTC::CameraImage back;
  fromCdr(bytes, true, back);
  EXPECT_EQ(back.width, 1);
  EXPECT_EQ(back.pixels.length(), 3u);
  // The third byte is 7 + 2. It is right only if the fields before the pixels were read at the
  // proper offsets.
  EXPECT_EQ(back.pixels[2], 9);
}

TEST(DataCodecTest, TheLeadingTimeStampInEitherByteOrder) {
  RTC::TimedString text;
  text.tm.sec = 1767225600;
  text.tm.nsec = 250000000;
  text.data = "/a/3d_shape";
  for (bool littleEndian : {true, false}) {
    ReceivedValue value;
    value.bytes = toCdr(text, littleEndian);
    value.littleEndian = littleEndian;
    std::optional<TimeStamp> tm = leadingTimeStamp(value);
    ASSERT_TRUE(tm.has_value());
    EXPECT_EQ(tm->sec, 1767225600u);
    EXPECT_EQ(tm->nsec, 250000000u);
  }
  ReceivedValue shortValue;
  shortValue.bytes = Bytes(7, 0);
  EXPECT_FALSE(leadingTimeStamp(shortValue).has_value());
}

TEST(DataCodecTest, DescribesEveryKnownType) {
  RTC::TimedStringSeq paths;
  paths.data.length(2);
  paths.data[0] = "/a b";
  // An empty string must still give a line of its own.
  paths.data[1] = "";
  RTC::MultiCameraImages set;
  set.images.length(2);
  set.images[0] = image(2, 1, 6, 0);
  set.images[1] = image(2, 2, 5, 0);  // short of width x height x 3
  Rlt2dcdpIF::Result2dcdp match;
  match.rtc_id = 1;
  match.ref_len = 10800;
  match.ref_w = 120;
  match.inp_len = 10800;
  match.inp_w = 120;
  match.pickbuf.length(10800);
  match.pickup.length(3);
  RltSubpixelIF::ResultSubpixel refined;
  refined.rtc_id = 1;
  refined.ref_len = 10800;
  refined.ref_w = 120;
  // One less than ref_len, so the expected line shows that the sequence's real length is printed
  // and not the stated one.
  refined.points.length(10799);
  RltTrajectData::ResultTrajectData trajectories;
  trajectories.data_len = 5;
  trajectories.data[0].length(5);
  // data[1] stays empty, which gives three different lengths, 5 0 1; mixing up the sequences would
  // change the line.
  trajectories.data[2].length(1);
  Rlt3DShapeIF::Result3DShape shape;
  shape.rows = 54;
  shape.cols = 72;
  shape.p_obj.length(3888);
  RTC::TimedShort number;
  number.data = -7;

  struct Case {
    std::string type;
    Bytes bytes;
    std::vector<std::string> lines;
    size_t images;
  };
  // These come from the function under test, so here they prove only that the right bytes are
  // summed; SmallHelpers checks the algorithm against a known value.
  const uint32_t crc6 = crc32(set.images[0].pixels.get_buffer(), 6);
  const uint32_t crc5 = crc32(set.images[1].pixels.get_buffer(), 5);
  // The last two cases take the fallbacks: an identifier without a describer yields just its size,
  // and a TimedString that announces 200 bytes of text but ends after its length field yields the
  // line for undecodable values.
  const std::vector<Case> cases = {
      {timedShortType(), toCdr(number, true), {"-7"}, 0},
      {timedStringSeqType(), toCdr(paths, true), {"strings 2", "/a b", ""}, 0},
      {multiCameraImagesType(),
       toCdr(set, true),
       {common::format(
           "images 2: 2x1 bpp 24 format \"bitmap\" crc32 %08x, 2x2 bpp 24 format \"bitmap\" crc32 "
           "%08x pixels 5 bytes (width x height x 3 = 12)",
           crc6, crc5)},
       1},
      {"IDL:Rlt2dcdpIF/Result2dcdp:1.0",
       toCdr(match, false),
       {"Result2dcdp rtc_id 1 ref_len 10800 ref_w 120 inp_len 10800 inp_w 120 pickbuf 10800 pickup "
        "3"},
       0},
      {"IDL:RltSubpixelIF/ResultSubpixel:1.0",
       toCdr(refined, true),
       {"ResultSubpixel rtc_id 1 ref_len 10800 ref_w 120 points 10799"},
       0},
      {"IDL:RltTrajectData/ResultTrajectData:1.0",
       toCdr(trajectories, true),
       {"ResultTrajectData data_len 5 data 5 0 1"},
       0},
      {"IDL:Rlt3DShapeIF/Result3DShape:1.0",
       toCdr(shape, true),
       {"Result3DShape rows 54 cols 72 p_obj 3888"},
       0},
      {"IDL:Other/Thing:1.0", Bytes(9), {"IDL:Other/Thing:1.0 value of 9 bytes"}, 0},
      {timedStringType(),
       Bytes{1, 0, 0, 0, 2, 0, 0, 0, 200, 0, 0, 0},
       {"IDL:RTC/TimedString:1.0: cannot decode a value of 12 bytes"},
       0},
  };
  for (const auto& c : cases) {
    // Only the Result2dcdp case was marshalled big-endian; the flag has to agree with the toCdr
    // call of each case.
    bool little = c.type != "IDL:Rlt2dcdpIF/Result2dcdp:1.0";
    DescribedValue value = describeValue(c.type, c.bytes, little);
    EXPECT_EQ(value.lines, c.lines) << c.type;
    EXPECT_EQ(value.images.size(), c.images) << c.type;
  }
  DescribedValue one = describeValue(multiCameraImagesType(), toCdr(set, true), true);
  // Stops the test before images[0] is read from an empty vector. The second image is missing
  // because it has 5 of its 12 bytes.
  ASSERT_EQ(one.images.size(), 1u);
  EXPECT_EQ(one.images[0].cols, 2);
  // The 2x1 image holds bytes 0 to 5, so its second pixel is 3, 4, 5 and channel 2 of that is 5.
  EXPECT_EQ(one.images[0].at<cv::Vec3b>(0, 1)[2], 5);  // bytes stay in blue-green-red order
}

TEST(DataCodecTest, BareTypeNamesOfOlderComponentsMatchRepositoryIds) {
  EXPECT_TRUE(sameDataType("IDL:RTC/TimedString:1.0", "TimedString"));
  EXPECT_TRUE(sameDataType("RTC::CameraImage", "IDL:RTC/CameraImage:1.0"));
  // Equal local names do not help when both sides are full identifiers.
  EXPECT_FALSE(sameDataType("IDL:RTC/TimedString:1.0", "IDL:Other/TimedString:1.0"));
  EXPECT_FALSE(sameDataType("TimedShort", "IDL:RTC/TimedString:1.0"));
  RTC::TimedShort number;
  number.data = 5;
  // The bare name must also lead describeValue to the right describer, not just compare equal.
  EXPECT_EQ(describeValue("TimedShort", toCdr(number, true), true).lines,
            std::vector<std::string>{"5"});
}

TEST(DataCodecTest, SmallHelpers) {
  // The customary check input for CRC-32. As an array of characters it has no terminating zero, so
  // sizeof gives 9.
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32(check, sizeof check), 0xCBF43926u);
  EXPECT_EQ(savedImageName(1, 0), "0001_0.png");
  EXPECT_LT(savedImageName(1, 1), savedImageName(2, 0));
  // Without the zero padding "9_2" would sort after "10_0".
  EXPECT_LT(savedImageName(9, 2), savedImageName(10, 0));
  // Only the first entry decides, blanks around it are ignored, and an empty property means
  // little-endian.
  for (const char* little : {"little", "little,big", "", " little , big"})
    EXPECT_TRUE(isLittleEndian(little)) << little;
  for (const char* big : {"big", "big,little", " big"}) EXPECT_FALSE(isLittleEndian(big)) << big;
}

// Every basic data type: words become a value, and the value reads back as a line.
TEST(DataCodecTest, EveryBasicTypeFromWordsAndBackAsALine) {
  struct Case {
    const char* type;
    std::vector<std::string> words;
    std::vector<std::string> lines;
  };
  // Text outside ASCII is written as UTF-8 bytes, so \xc3\xa9 is one wide character although it is
  // two bytes. The double 0.1 reads back as 0.10000000000000001 because 17 significant digits are
  // expected, enough to restore any double exactly.
  const std::vector<Case> cases = {
      {"TimedShort", {"-32768"}, {"-32768"}},
      {"TimedLong", {"2147483647"}, {"2147483647"}},
      {"TimedUShort", {"65535"}, {"65535"}},
      {"TimedULong", {"4294967295"}, {"4294967295"}},
      {"TimedFloat", {"0.5"}, {"0.5"}},
      {"TimedDouble", {"-1.25e-3"}, {"-0.00125"}},
      {"TimedChar", {"x"}, {"x"}},
      {"TimedWChar", {"\xc3\xa9"}, {"\xc3\xa9"}},
      {"TimedBoolean", {"true"}, {"true"}},
      {"TimedOctet", {"255"}, {"255"}},
      {"TimedString", {"a b"}, {"a b"}},
      {"TimedWString", {"gr\xc3\xbc\xc3\x9f"}, {"gr\xc3\xbc\xc3\x9f"}},
      {"TimedShortSeq", {"1", "-2"}, {"values 2: 1 -2"}},
      {"TimedLongSeq", {}, {"values 0:"}},
      {"TimedUShortSeq", {"7"}, {"values 1: 7"}},
      {"TimedULongSeq", {"8", "9"}, {"values 2: 8 9"}},
      {"TimedFloatSeq", {"1.5"}, {"values 1: 1.5"}},
      {"TimedDoubleSeq", {"2", "0.1"}, {"values 2: 2 0.10000000000000001"}},
      {"TimedCharSeq", {"a", "b"}, {"values 2: a b"}},
      {"TimedWCharSeq", {"\xe2\x82\xac"}, {"values 1: \xe2\x82\xac"}},
      {"TimedBooleanSeq", {"1", "false"}, {"values 2: true false"}},
      {"TimedOctetSeq", {"0", "128"}, {"values 2: 0 128"}},
      {"TimedStringSeq", {"x", ""}, {"strings 2", "x", ""}},
      {"TimedWStringSeq", {"\xc3\xa9t\xc3\xa9"}, {"strings 1", "\xc3\xa9t\xc3\xa9"}},
  };
  // knownDataTypes() must hold exactly two types beyond the cases above, so a type added there
  // fails this test until it gets a case.
  EXPECT_EQ(cases.size() + 2, knownDataTypes().size()) << "a basic type without a case";
  for (const auto& c : cases) {
    Result<OutgoingValue> value = makeValue(c.type, c.words, TimeStamp{1, 2});
    ASSERT_TRUE(value.ok()) << c.type << ": " << value.error().message;
    // Bare names go in, but the value must carry the full identifier.
    EXPECT_EQ(value->dataType, "IDL:RTC/" + std::string(c.type) + ":1.0");
    // Encoding and describing use the same flag, so this shows that the two agree in both byte
    // orders, not that the bytes themselves are right.
    for (bool little : {true, false})
      EXPECT_EQ(describeValue(value->dataType, value->encode(little), little).lines, c.lines)
          << c.type;
  }
  // Comparing with toCdr of the generated type ties the encoding to the real layout, including the
  // time stamp, which the described lines leave out.
  RTC::TimedLong number;
  number.tm.sec = 1;
  number.tm.nsec = 2;
  number.data = -5;
  EXPECT_EQ(makeValue("IDL:RTC/TimedLong:1.0", {"-5"}, TimeStamp{1, 2})->encode(true),
            toCdr(number, true));
}

TEST(DataCodecTest, WordsThatDoNotFitTheirTypeAreRefusedNamingIt) {
  // Each entry breaks its type in one way: a number out of range (32768 is one above the largest
  // short), a sign, a fraction, a word that is no number, too many characters or words, invalid
  // UTF-8, or no word at all.
  const std::vector<std::pair<const char*, std::vector<std::string>>> wrong = {
      {"TimedShort", {"32768"}},  {"TimedOctet", {"-1"}},      {"TimedULong", {"-1"}},
      {"TimedLong", {"1.5"}},     {"TimedDouble", {"x"}},      {"TimedChar", {"ab"}},
      {"TimedBoolean", {"yes"}},  {"TimedString", {"a", "b"}}, {"TimedShortSeq", {"1", "z"}},
      {"TimedWString", {"\xff"}}, {"TimedFloat", {}},
  };
  for (const auto& [type, words] : wrong) {
    Result<OutgoingValue> value = makeValue(type, words);
    ASSERT_FALSE(value.ok()) << type;
    // Code 2 sets unusable words apart from the 1 that capture gives for CORBA and other standard
    // exceptions.
    EXPECT_EQ(value.error().exitCode, 2) << type;
    EXPECT_NE(value.error().message.find(type), std::string::npos) << value.error().message;
  }
  EXPECT_FALSE(makeValue("IDL:Other/Thing:1.0", {"1"}).ok());
  // Nanoseconds must stay below one full second, while seconds may use the whole unsigned 32-bit
  // range.
  EXPECT_FALSE(parseTimeStamp("1:1000000000").ok());
  EXPECT_EQ(parseTimeStamp("4294967295:5")->sec, 4294967295u);
}
