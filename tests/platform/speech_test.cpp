// The platform's speech: the PC's speaker lock, WAV lengths, the --speech-to folder's files and
// what the system engine says it is missing (on Windows under Wine: no Chinese voice).

#include "platform/speech.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "base/error.h"
#include "tests/support/scratch.h"

namespace triage::platform {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A PCM WAV header and `data_bytes` of silence; `declared` is the data size the header states.
std::string Wav(uint32_t rate, uint16_t channels, uint32_t data_bytes, uint32_t declared) {
  std::string wav;
  auto u16 = [&](uint16_t v) { wav.append({char(v & 0xFF), char(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
  wav += "RIFF";
  u32(36 + declared);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(uint16_t(channels * 2));
  u16(16);
  wav += "data";
  u32(declared);
  wav.append(data_bytes, '\0');
  return wav;
}

TEST(WavDuration, DataOverByteRateCountingOnlyWhatIsThere) {
  test::ScratchDir dir;
  struct Case {
    std::string bytes;
    std::chrono::milliseconds length;
  };
  const Case cases[] = {
      {Wav(22050, 1, 44100, 44100), 1000ms},
      {Wav(22050, 1, 22050, 22050), 500ms},
      {Wav(8000, 2, 32000, 32000), 1000ms},
      // A header written before the length was known.
      {Wav(22050, 1, 44100, 0xFFFFFFFF), 1000ms},
      {"RIFF....WAVE", 0ms},
      {"not a wave file at all", 0ms},
      {"", 0ms},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.Write("case" + std::to_string(++n) + ".wav", c.bytes);
    EXPECT_EQ(WavDuration(path), c.length) << "case " << n;
  }
  EXPECT_EQ(WavDuration(dir.File("missing.wav")), 0ms);
}

TEST(SpeakerLock, OneHolderAtATimeAndTheNextOnceItIsLetGo) {
#ifndef _WIN32
  // A runtime folder of the test's own, so that other tests' speakers do not take part.
  test::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().string().c_str(), 1);
#endif
  SpeakerLock first;
  ASSERT_TRUE(first.Take(0ms));
  // Another holder, on another thread as the speaker is (a Windows mutex is its thread's).
  auto other = std::async(std::launch::async, [] {
    SpeakerLock second;
    const bool while_held = second.Take(300ms);
    return while_held;
  });
  EXPECT_FALSE(other.get());
  first.Release();
  auto after = std::async(std::launch::async, [] {
    SpeakerLock second;
    const bool taken = second.Take(10s);
    second.Release();
    return taken;
  });
  EXPECT_TRUE(after.get());
#ifndef _WIN32
  unsetenv("XDG_RUNTIME_DIR");
#endif
}

TEST(SpeechFileEngine, EachSayingLeavesItsTextWithItsTimes) {
  test::ScratchDir dir;
  const auto folder = dir.Path() / "speech";
  auto engine = MakeSpeechFileEngine(folder);
  ASSERT_EQ(engine->Missing(), "");
  engine->Say("请上午五号 zeng1 某兰到内科二诊室就诊", {}, "1-w1-1");
  int texts = 0;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".txt") continue;
    ++texts;
    EXPECT_THAT(file.path().filename().string(), ::testing::StartsWith("1-w1-1-p"));
    std::ifstream in(file.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("text=请上午五号 zeng1 某兰到内科二诊室就诊\n"));
    EXPECT_THAT(text, HasSubstr("start_ms="));
#ifndef _WIN32
    // The WAV beside it, as long as the text file says, and the saying took as long.
    std::filesystem::path wav = file.path();
    const auto length = WavDuration(wav.replace_extension(".wav"));
    EXPECT_GT(length, 1s);
    EXPECT_THAT(text, HasSubstr("duration_ms=" + std::to_string(length.count()) + "\n"));
#endif
  }
  EXPECT_EQ(texts, 1);
}

TEST(SystemSpeechEngine, SaysWhatItIsMissing) {
#ifdef _WIN32
  // Wine's SAPI has no Chinese voice (and no working Speak): the engine names what is missing
  // and saying fails with that, never silently.
  auto engine = MakeSystemSpeechEngine();
  const std::string missing = engine->Missing();
  EXPECT_FALSE(missing.empty());
  EXPECT_THAT(missing, ::testing::AnyOf(HasSubstr("SAPI"), HasSubstr("zh-CN")));
  EXPECT_THROW(engine->Say("请", {}, "x"), Error);
#else
  EXPECT_EQ(MakeSystemSpeechEngine()->Missing(), "");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  const std::string missing = MakeSystemSpeechEngine()->Missing();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(missing, "espeak-ng not found (install the espeak-ng package)");
#endif
}

}  // namespace
}  // namespace triage::platform
