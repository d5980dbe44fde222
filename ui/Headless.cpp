// The headless backend and the structural check of BMP and JPEG files it decodes with.

#include "ui/Headless.h"

#include <cstdint>

#include "base/error.h"

namespace triage::ui {
namespace {

// Checks the structure of BMP and JPEG bytes to learn a picture's size, and supplies a backend
// whose views, loop and message boxes do nothing. ProbePicture picks the parser by the first two
// bytes, and DecodePicture keeps just the size it returns, so no pixels are ever decoded. The byte
// readers do not check bounds: a parser must prove that an offset lies inside the data before it
// reads there. A failed check leaves as an Error, so a size that comes back has passed them all.
uint32_t Le16(std::string_view b, std::size_t at) {
  // The casts keep a byte of 0x80 or more from widening to a negative number and setting the
  // higher bits. Bytes 36 01 give 0x0136, which is 310.
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
uint32_t Le32(std::string_view b, std::size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}
uint32_t Be16(std::string_view b, std::size_t at) {
  return static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]);
}

[[noreturn]] void Bad(const char* why) {
  throw Error(why);
}

PictureSize ProbeBmp(std::string_view b) {
  // 26 bytes are the 14-byte file header plus the smallest info header of 12, which covers the
  // reads up to offset 25.
  if (b.size() < 26) Bad("BMP header truncated");
  uint64_t pixels_at = Le32(b, 10);
  uint32_t header = Le32(b, 14);
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bits = 0, compression = 0;
  if (header == 12) {
    width = Le16(b, 18);
    height = Le16(b, 20);
    planes = Le16(b, 22);
    bits = Le16(b, 24);
  } else if (header >= 40 && header <= 124) {
    // Longer headers need only their first 40 bytes here; the check of pixels_at below makes sure
    // that the rest lies inside the file too.
    if (b.size() < 14 + 40) Bad("BMP info header truncated");
    // Read as signed, so a width with its top bit set turns negative and is refused below.
    width = static_cast<int32_t>(Le32(b, 18));
    height = static_cast<int32_t>(Le32(b, 22));
    planes = Le16(b, 26);
    bits = Le16(b, 28);
    compression = Le32(b, 30);
  } else {
    Bad("unknown BMP header");
  }
  if (width <= 0 || height == 0 || planes != 1) Bad("BMP size invalid");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Bad("BMP depth invalid");
  }
  // A negative height means that rows are stored top to bottom; the size is its magnitude.
  if (height < 0) height = -height;
  if (pixels_at < 14 + header || pixels_at >= b.size()) Bad("BMP pixel data missing");
  // Uncompressed rows are padded to four bytes and must all be present; compressed data is
  // only required to start inside the file.
  if (compression == 0 || compression == 3) {
    // Bits are rounded up to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 =
    // 4 words, 16 bytes. The largest width and height accepted still fit the 64-bit sum below.
    uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    if (pixels_at + row * static_cast<uint64_t>(height) > b.size()) Bad("BMP pixel data truncated");
  } else if (compression != 1 && compression != 2) {
    Bad("BMP compression unsupported");
  }
  return {static_cast<int>(width), static_cast<int>(height)};
}

PictureSize ProbeJpeg(std::string_view b) {
  PictureSize size;
  bool frame = false;
  // Starts behind the two SOI bytes, which the caller has already matched.
  std::size_t at = 2;
  for (;;) {
    // A marker may be preceded by several FF bytes; the loop below skips them all, so `at` ends on
    // the marker code.
    if (at >= b.size() || static_cast<uint8_t>(b[at]) != 0xFF) Bad("JPEG marker expected");
    while (at < b.size() && static_cast<uint8_t>(b[at]) == 0xFF) ++at;
    if (at >= b.size()) Bad("JPEG truncated");
    uint8_t marker = static_cast<uint8_t>(b[at++]);
    // TEM and the restart markers carry no length field, so the next marker follows directly.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD8 || marker == 0xD9) Bad("JPEG ends before its scan");
    if (at + 2 > b.size()) Bad("JPEG truncated");
    // The length counts its own two bytes, which is why less than 2 is refused and why adding it
    // to `at` lands on the next marker.
    std::size_t length = Be16(b, at);
    if (length < 2 || at + length > b.size()) Bad("JPEG segment truncated");
    // SOF markers share the range C0 to CF with DHT (C4), JPG (C8) and DAC (CC), which hold no
    // frame size.
    bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (length < 8) Bad("JPEG frame header truncated");
      // Behind the length (2 bytes) and the precision (1 byte) come height, width and the
      // component count, in that order; a length of at least 8 covers them.
      size.height = static_cast<int>(Be16(b, at + 3));
      size.width = static_cast<int>(Be16(b, at + 5));
      int components = static_cast<uint8_t>(b[at + 7]);
      if (size.width == 0 || size.height == 0 || components < 1 || components > 4) {
        Bad("JPEG frame invalid");
      }
      frame = true;
    }
    if (marker == 0xDA) {
      if (!frame) Bad("JPEG scan without frame");
      // Equality fails as well: at least one byte must follow the scan header.
      if (at + length >= b.size()) Bad("JPEG scan data missing");
      // Decoders fill a picture whose data stops early with grey; the end-of-image marker
      // tells a whole file (scan data never holds FF D9: an FF byte there is followed by 00).
      if (b.find("\xFF\xD9", at + length) == std::string_view::npos) {
        Bad("JPEG ends before its end-of-image marker");
      }
      return size;
    }
    at += length;
  }
}

class HeadlessPicture : public Picture {
 public:
  explicit HeadlessPicture(PictureSize size) : size_(size) {}
  int Width() const override { return size_.width; }
  int Height() const override { return size_.height; }

 private:
  PictureSize size_;
};

class NoWindowView : public WindowView {
 public:
  void Invalidate() override {}
  void GeometryChanged() override {}
  void CaptionChanged() override {}
  void VisibilityChanged() override {}
};

class NoTimerView : public TimerView {
 public:
  void Changed() override {}
};

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(platform::ScreenSize screen) : screen_(screen) {}
  std::string_view Name() const override { return "headless"; }
  std::unique_ptr<WindowView> CreateWindowView(Window&) override {
    return std::make_unique<NoWindowView>();
  }
  std::unique_ptr<TimerView> CreateTimerView(Timer&) override {
    return std::make_unique<NoTimerView>();
  }
  void RunLoop() override {}
  void Quit() override {}
  void ShowMessageBox(std::string_view, std::string_view, MessageIcon) override {}
  // An Error from ProbePicture passes through to the caller, so a picture object exists only for
  // bytes that passed the checks.
  std::shared_ptr<const Picture> DecodePicture(std::string_view bytes) override {
    return std::make_shared<HeadlessPicture>(ProbePicture(bytes));
  }
  Rgb SystemRgb(int index) const override { return DefaultSystemRgb(index); }
  platform::ScreenSize PrimaryScreen() const override { return screen_; }

 private:
  platform::ScreenSize screen_;
};

}  // namespace

// The length is tested before the bytes are indexed, so empty or one-byte input falls through to
// the throw.
PictureSize ProbePicture(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ProbeBmp(bytes);
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8) {
    return ProbeJpeg(bytes);
  }
  throw Error("neither BMP nor JPEG");
}

std::unique_ptr<Backend> MakeHeadlessBackend(platform::ScreenSize screen) {
  return std::make_unique<HeadlessBackend>(screen);
}

}  // namespace triage::ui
