// Speech with the real engine: what espeak-ng makes of the texts calls say, two displays of one
// PC taking turns (their --speech-to WAV files never overlap in time), and a PC without the
// engine, where the display logs it once and goes on silent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/gbk.h"
#include "display/speech_text.h"
#include "platform/speech.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

std::filesystem::path DisplayPath() {
  return test::ProgramPath(test::BinaryDir() / "app", "triage-display");
}

// espeak-ng's phonemes (-x) of `utf8_text` with the voice the display uses.
std::string Phonemes(const std::string& utf8_text) {
  test::BackgroundProcess espeak("espeak-ng", {"-v", "cmn-latn-pinyin", "-q", "-x", utf8_text});
  EXPECT_EQ(espeak.Wait(60s), 0) << espeak.Err();
  return espeak.Out();
}

TEST(SpeechEngine, CallTextsAreReadAsMandarinWithTheirTones) {
  struct Case {
    CallFacts call;
    NameDisplay names;
    int syllables;                      // one per character, one per pinyin syllable
    std::vector<const char*> phonemes;  // as espeak-ng writes them, tones as digits
  };
  const Case cases[] = {
      // 曾 as a surname is zēng; 105 is 一百零五, not 一百五.
      {{"08:30:00", "105", "曾秀兰", "内科二诊室", ""},
       NameDisplay::kInnerHidden,
       19,
       {"ts'@55N", "j'i55_| p'ai21_| l'i35N_| w'u21_| X'Au51"}},
      {{"15:00:00", "12", "单田芳", "外科3诊室", ""},
       NameDisplay::kFull,
       17,
       {"s.'a51n_| th'iE35n", "s.'i.35_| '@r51_| X'Au51", "s'a55n_| ts.'@21n"}},
      {{"12:30:00", "110", "尉迟恭", "内科1诊室", ""},
       NameDisplay::kFull,
       19,
       {";'y51_| ts.h'i.35", "j'i55_| p'ai21_| j'i55_| s.'i.35_| X'Au51"}},
      {{"20:00:00", "05", "朴志", "儿科诊室", ""},
       NameDisplay::kFull,
       14,
       {"phj'Au35", "j'iE51_| ts.'@35n_| w'u21_| X'Au51"}},
      {{"09:00:00", "020", "长孙无忌", "口腔科诊室", ""},
       NameDisplay::kFull,
       18,
       {"ts.'a21N_| s'u@55n", "'@r51_| s.'i.35_| X'Au51"}},
  };
  for (const Case& c : cases) {
    const CallFacts gbk{c.call.period_time, c.call.number, Utf8ToGbk(c.call.patient),
                        Utf8ToGbk(c.call.room), ""};
    const SpokenCall said = SayCall(DefaultCallTemplate(), gbk, c.names);
    const std::string reading = GbkToUtf8(said.reading);
    SCOPED_TRACE(GbkToUtf8(said.text) + " read as " + reading);
    const std::string phonemes = Phonemes(reading);
    // "(en)" marks a stretch read with English phonemes.
    EXPECT_THAT(phonemes, Not(HasSubstr("(en)"))) << phonemes;
    EXPECT_EQ(std::count(phonemes.begin(), phonemes.end(), '|'), c.syllables) << phonemes;
    for (const char* expected : c.phonemes) EXPECT_THAT(phonemes, HasSubstr(expected));
  }
}

// One saying of a --speech-to folder, from its text file.
struct Saying {
  std::string name;
  std::string text;
  long long start_ms = 0;
  long long end_ms = 0;
  long long duration_ms = 0;
  std::chrono::milliseconds wav{0};
};

std::vector<Saying> Sayings(const std::filesystem::path& folder) {
  std::vector<Saying> sayings;
  if (!std::filesystem::exists(folder)) return sayings;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    if (file.path().extension() != ".txt") continue;
    Saying s;
    s.name = file.path().stem().string();
    std::ifstream in(file.path());
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    s.text = values["text"];
    s.start_ms = std::stoll(values["start_ms"]);
    s.end_ms = std::stoll(values["end_ms"]);
    s.duration_ms = std::stoll(values["duration_ms"]);
    std::filesystem::path wav = file.path();
    s.wav = platform::WavDuration(wav.replace_extension(".wav"));
    sayings.push_back(s);
  }
  std::sort(sayings.begin(), sayings.end(),
            [](const Saying& a, const Saying& b) { return a.start_ms < b.start_ms; });
  return sayings;
}

TEST(SpeechProcesses, TwoDisplaysOfOnePcNeverSpeakAtOnce) {
  // Two sites (two room groups, two HIS files) whose displays share the PC's speaker lock (the
  // user's runtime folder, one of this test's own) and one --speech-to folder.
  test::ScratchDir shared;
  const std::string runtime = shared.File("runtime");
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string speech = shared.File("speech");
  std::vector<std::unique_ptr<test::DisplaySite>> sites;
  std::vector<std::unique_ptr<test::BackgroundProcess>> runs;
  std::vector<std::unique_ptr<test::BackgroundProcess>> simulators;
  for (const char* rooms : {"101,102,103", "201,202"}) {
    auto site = std::make_unique<test::DisplaySite>();
    site->Set("FZ", "ZSBH1", rooms).Set("FZ", "XSPH2", "0").Set("FZ", "XSPH3", "0");
    site->Set("FZ", "XSPH4", "0").Set("FZ", "YYHJ", "Y").Set("FZ", "YYCS", "1");
    site->Set("FZ", "INTERVAL", "1");
    simulators.push_back(std::make_unique<test::BackgroundProcess>(
        test::TriageToolPath(),
        std::vector<std::string>{"demo", "simulate", site->Folder(), "--every", "1"}));
    runs.push_back(std::make_unique<test::BackgroundProcess>(
        DisplayPath(), std::vector<std::string>{"--config", site->Folder(), "--speech-to", speech},
        std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime}));
    sites.push_back(std::move(site));
  }
  // Until each process has said a few calls (generous: the machine may be loaded).
  auto said_by = [&](const std::vector<Saying>& sayings, int pid) {
    return std::count_if(sayings.begin(), sayings.end(), [&](const Saying& s) {
      return s.name.ends_with("-p" + std::to_string(pid));
    });
  };
  const auto until = std::chrono::steady_clock::now() + 120s;
  std::vector<Saying> sayings;
  while (std::chrono::steady_clock::now() < until) {
    sayings = Sayings(speech);
    if (said_by(sayings, runs[0]->Pid()) >= 3 && said_by(sayings, runs[1]->Pid()) >= 3) break;
    std::this_thread::sleep_for(200ms);
  }
  for (auto& run : runs) run->Signal(SIGTERM);
  for (auto& run : runs) EXPECT_EQ(run->Wait(60s), 0) << run->Err();
  for (auto& simulator : simulators) simulator->Signal(SIGTERM);
  sayings = Sayings(speech);
  ASSERT_GE(said_by(sayings, runs[0]->Pid()), 3);
  ASSERT_GE(said_by(sayings, runs[1]->Pid()), 3);
  for (size_t i = 0; i < sayings.size(); ++i) {
    SCOPED_TRACE(sayings[i].name + " " + sayings[i].text);
    EXPECT_THAT(sayings[i].text, HasSubstr("请"));
    EXPECT_GT(sayings[i].wav, 500ms);
    EXPECT_EQ(sayings[i].duration_ms, sayings[i].wav.count());
    EXPECT_GE(sayings[i].end_ms - sayings[i].start_ms, sayings[i].duration_ms);
    if (i > 0) {
      EXPECT_GE(sayings[i].start_ms, sayings[i - 1].end_ms)
          << "began while " << sayings[i - 1].name << " was said";
    }
  }
}

TEST(SpeechProcesses, WithoutTheEngineTheDisplayLogsItOnceAndGoesOnSilent) {
  test::DisplaySite site;
  site.Set("FZ", "YYHJ", "Y");
  // A PATH without espeak-ng.
  const std::vector<std::string> no_engine = {"PATH=/nonexistent"};
  test::BackgroundProcess run(
      DisplayPath(), {"--config", site.Folder(), "--headless", "--ticks", "6", "--inspect"},
      no_engine);
  ASSERT_EQ(run.Wait(120s), 0) << run.Err();
  const std::string err = run.Err();
  const std::string line = "speech off, the display goes on silent: espeak-ng not found";
  const auto first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
  // Every round of ticks ran.
  EXPECT_EQ(test::Lines(run.Out()).size(), 7u);

  test::BackgroundProcess check(test::TriageToolPath(), {"check-config", "--config", site.Folder()},
                                no_engine);
  check.Wait(120s);
  EXPECT_THAT(check.Out(), HasSubstr("espeak-ng not found"));
}

}  // namespace
}  // namespace triage
