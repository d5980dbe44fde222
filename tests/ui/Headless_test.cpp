// Pictures on the headless backend: the structural check of BMP and JPEG files and
// Image::LoadFromFile's errors.

#include "ui/Headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"

namespace triage::ui {
namespace {

// Checks picture reading in two layers. ProbePicture works on bytes in memory and either returns a
// size or throws Error, so damaged inputs are made by cutting or patching good fixture files.
// Image::LoadFromFile works on paths, so those tests write files to a scratch directory first. A
// failed load must name the file and leave the earlier picture and its path untouched, which is
// why the load tests start from a good picture.
std::string Fixture(const char* name) {
  return test::ReadFile(test::TestDataDir() / "ui" / name);
}

TEST(ProbePictureTest, ReadsTheSizeOfRealFiles) {
  for (const char* name : {"photo.bmp", "photo.jpg"}) {
    std::string bytes = Fixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    PictureSize size = ProbePicture(bytes);
    EXPECT_EQ(size.width, 40) << name;
    EXPECT_EQ(size.height, 60) << name;
  }
}

TEST(ProbePictureTest, AcceptsBytesAfterTheEndOfImage) {
  // Extra bytes behind the end marker are tolerated, whereas a missing marker is rejected in the
  // damaged cases below.
  EXPECT_EQ(ProbePicture(Fixture("photo.jpg") + std::string(16, '\0')).width, 40);
}

TEST(ProbePictureTest, RejectsDamagedFiles) {
  const std::string bmp = Fixture("photo.bmp");
  const std::string jpg = Fixture("photo.jpg");
  ASSERT_FALSE(bmp.empty());
  ASSERT_FALSE(jpg.empty());
  // Overwrites bytes in place on its own copy, so the length stays right and only the patched
  // field can cause the rejection.
  auto patched = [](std::string bytes, std::size_t at, std::string_view values) {
    bytes.replace(at, values.size(), values);
    return bytes;
  };
  // The JPEG without its frame header: the SOF0 marker renamed to an application segment.
  std::string no_frame = jpg;
  std::size_t sof = no_frame.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Only the marker's second byte changes. The segment keeps its length, so a reader can step over
  // it and reach the scan without having seen a frame.
  no_frame[sof + 1] = static_cast<char>(0xE5);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", "not a picture at all"},
      {"BMP header only", bmp.substr(0, 20)},
      {"BMP pixel rows cut", bmp.substr(0, bmp.size() - 100)},
      {"BMP depth 7", patched(bmp, 28, "\x07")},
      {"BMP width 0", patched(bmp, 18, std::string(4, '\0'))},
      {"BMP unknown header size", patched(bmp, 14, "\x14")},
      {"JPEG start only", jpg.substr(0, 2)},
      {"JPEG cut before the scan", jpg.substr(0, 100)},
      {"JPEG without frame", no_frame},
      {"JPEG with garbage after SOI", "\xFF\xD8garbage"},
      {"JPEG without its end-of-image marker", jpg.substr(0, jpg.size() - 2)},
      {"JPEG cut inside its scan data", jpg.substr(0, jpg.size() - 40)},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_THROW(ProbePicture(bytes), Error) << what;
  }
}

TEST(ImageTest, LoadsClearsAndReportsFilesThatAreNoPicture) {
  test::ScratchDir dir;
  std::string good = dir.Write("731.bmp", Fixture("photo.bmp"));
  std::string corrupt = dir.Write("732.jpg", Fixture("photo.jpg").substr(0, 100));
  Application app;
  Window& window = app.CreateForm<Window>("w");
  Image& image = window.Add<Image>("Image1");

  // The scratch directory hands out UTF-8 paths, while the image takes and reports them in GBK.
  image.LoadFromFile(Utf8ToGbk(good));
  ASSERT_NE(image.GetPicture(), nullptr);
  EXPECT_EQ(image.GetPicture()->Width(), 40);
  EXPECT_EQ(image.PicturePath(), Utf8ToGbk(good));
  // Kept to compare identity later: a reload of an equal picture would not pass as the same one.
  auto loaded = image.GetPicture();

  try {
    image.LoadFromFile(Utf8ToGbk(corrupt));
    ADD_FAILURE() << "a cut JPEG was accepted";
  } catch (const Error& error) {
    EXPECT_NE(error.Message().find(Utf8ToGbk(corrupt)), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("JPEG"), std::string::npos);
  }
  // The failed load leaves the picture as it was.
  EXPECT_EQ(image.GetPicture(), loaded);
  EXPECT_EQ(image.PicturePath(), Utf8ToGbk(good));

  // A file that cannot be found is reported by the same exception type as a damaged one.
  EXPECT_THROW(image.LoadFromFile(Utf8ToGbk(dir.File("missing.bmp"))), Error);
  image.Clear();
  EXPECT_EQ(image.GetPicture(), nullptr);
  EXPECT_EQ(image.PicturePath(), "");
}

TEST(ImageTest, APictureFileOver16MbIsRefusedUnread) {
  test::ScratchDir dir;
  std::string good = dir.Write("731.bmp", Fixture("photo.bmp"));
  // Zeros, sparse: exactly 16 MB is read (and is no picture), one byte more is refused.
  std::string at_limit = dir.Write("732.jpg", "");
  std::string over = dir.Write("733.jpg", "");
  ASSERT_EQ(truncate(at_limit.c_str(), off_t{16} << 20), 0);
  ASSERT_EQ(truncate(over.c_str(), (off_t{16} << 20) + 1), 0);
  Application app;
  Window& window = app.CreateForm<Window>("w");
  Image& image = window.Add<Image>("Image1");
  image.LoadFromFile(Utf8ToGbk(good));
  auto loaded = image.GetPicture();
  // Returns the error text in UTF-8, or "loaded" when nothing was thrown; that word contains
  // neither expected phrase, so an accepted file fails the checks below.
  auto message = [&](const std::string& path) {
    try {
      image.LoadFromFile(Utf8ToGbk(path));
    } catch (const Error& error) {
      EXPECT_NE(error.Message().find(Utf8ToGbk(path)), std::string::npos) << error.Message();
      return GbkToUtf8(error.Message());
    }
    return std::string("loaded");
  };
  // The wording tells the two outcomes apart: at 16,777,216 bytes the content is judged, and at
  // 16,777,217 the size alone decides.
  EXPECT_NE(message(at_limit).find("不是有效的 BMP 或 JPEG 图片"), std::string::npos);
  EXPECT_NE(message(over).find("超过 16 MB"), std::string::npos);
  EXPECT_EQ(image.GetPicture(), loaded);
}

}  // namespace
}  // namespace triage::ui
