// Speech output: espeak-ng as a child program (POSIX) or SAPI (Windows), WAV files into a
// folder, and the PC-wide speaker lock (flock on POSIX, a named mutex on Windows).

#include "platform/speech.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "base/error.h"

namespace triage::platform {

std::chrono::milliseconds WavDuration(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[12];
  if (!in.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    return std::chrono::milliseconds(0);
  }
  auto le32 = [](const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  uint32_t byte_rate = 0;
  for (;;) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::chrono::milliseconds(0);
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      unsigned char format[16];
      if (!in.read(reinterpret_cast<char*>(format), 16)) return std::chrono::milliseconds(0);
      byte_rate = le32(format + 8);
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (byte_rate == 0) return std::chrono::milliseconds(0);
      // espeak-ng writing to a file it cannot seek leaves the size at its largest: count what
      // is there.
      const auto here = in.tellg();
      in.seekg(0, std::ios::end);
      const uint64_t present = static_cast<uint64_t>(in.tellg() - here);
      const uint64_t bytes = std::min<uint64_t>(size, present);
      return std::chrono::milliseconds(bytes * 1000 / byte_rate);
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
}

}  // namespace triage::platform

#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance.h"

extern char** environ;

namespace triage::platform {
namespace {

constexpr const char* kVoice = "cmn-latn-pinyin";

// Runs `argv` (found on PATH) with its standard input and output on /dev/null and its errors
// dropped too (espeak-ng's sound library reports every missing sound card there), and waits.
// The program's exit status; -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string EspeakMissing() {
  // An empty text with the voice: exit 0 only when espeak-ng runs and has the voice.
  const int status = RunProgram({"espeak-ng", "-v", kVoice, "-q", ""});
  if (status == -1) return "espeak-ng not found (install the espeak-ng package)";
  if (status != 0) return std::string("espeak-ng has no voice ") + kVoice;
  return {};
}

void PlayChime(const std::filesystem::path& chime) {
  if (chime.empty()) return;
  // The desktop's sound server when there is one, else ALSA.
  if (RunProgram({"paplay", chime.string()}) == 0) return;
  if (RunProgram({"aplay", "-q", chime.string()}) != 0) {
    throw Error("the chime " + chime.string() + " could not be played");
  }
}

class EspeakEngine : public SpeechEngine {
 public:
  std::string Missing() override { return EspeakMissing(); }
  void Say(const std::string& utf8_text, const std::filesystem::path& chime,
           const std::string&) override {
    PlayChime(chime);
    const int status = RunProgram({"espeak-ng", "-v", kVoice, "--", utf8_text});
    if (status != 0) throw Error("espeak-ng ended with status " + std::to_string(status));
  }
};

}  // namespace

std::unique_ptr<SpeechEngine> MakeSystemSpeechEngine() {
  return std::make_unique<EspeakEngine>();
}

namespace {

long long EpochMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

class FileEngine : public SpeechEngine {
 public:
  explicit FileEngine(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string Missing() override { return EspeakMissing(); }
  void Say(const std::string& utf8_text, const std::filesystem::path& chime,
           const std::string& stamp) override {
    const auto start = std::chrono::system_clock::now();
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    // The process in the name too: the PC's displays may write into one folder.
    const std::string name = stamp + "-p" + std::to_string(getpid());
    const std::filesystem::path wav = folder_ / (name + ".wav");
    const int status = RunProgram({"espeak-ng", "-v", kVoice, "-w", wav.string(), "--", utf8_text});
    if (status != 0) throw Error("espeak-ng -w ended with status " + std::to_string(status));
    const std::chrono::milliseconds length = WavDuration(wav);
    // Played for as long as the WAV lasts, so that the turns of the PC's processes keep time.
    std::this_thread::sleep_until(start + length);
    const auto end = std::chrono::system_clock::now();
    std::ofstream text(folder_ / (name + ".txt"), std::ios::binary | std::ios::trunc);
    text << "text=" << utf8_text << "\nchime=" << chime.string() << "\nstart_ms=" << EpochMs(start)
         << "\nend_ms=" << EpochMs(end) << "\nduration_ms=" << length.count() << "\n";
    if (!text.flush()) throw Error("cannot write " + (folder_ / (name + ".txt")).string());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<SpeechEngine> MakeSpeechFileEngine(const std::filesystem::path& folder) {
  return std::make_unique<FileEngine>(folder);
}

SpeakerLock::SpeakerLock() {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return;
  fd_ = open((folder + "/speech.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

SpeakerLock::~SpeakerLock() {
  Release();
  if (fd_ >= 0) close(fd_);
}

bool SpeakerLock::Take(std::chrono::milliseconds wait) {
  if (held_) return true;
  if (fd_ < 0) return held_ = true;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return held_ = true;
    if (errno != EWOULDBLOCK && errno != EINTR) return held_ = true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SpeakerLock::Release() {
  if (!held_) return;
  held_ = false;
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

}  // namespace triage::platform

#else  // _WIN32

#include <windows.h>
// After windows.h, which they build on; initguid.h makes sapi.h define the GUIDs it names.
#include <initguid.h>
// (kept in this order)
#include <sapi.h>

namespace triage::platform {
namespace {

// COM for the calling thread, for as long as the object lives.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** Out() { return &p_; }
  // Takes what `other` holds.
  void Take(ComPtr& other) {
    if (p_) p_->Release();
    p_ = other.p_;
    other.p_ = nullptr;
  }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Whether the voice's attribute Language (hexadecimal language ids separated by ';') names
// Chinese (PRC), 804.
bool IsChinese(ISpObjectToken& voice) {
  ISpDataKey* attributes = nullptr;
  if (FAILED(voice.OpenKey(L"Attributes", &attributes)) || !attributes) return false;
  WCHAR* languages = nullptr;
  const bool read = SUCCEEDED(attributes->GetStringValue(L"Language", &languages)) && languages;
  attributes->Release();
  if (!read) return false;
  std::wstring list(languages);
  CoTaskMemFree(languages);
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(L';', at);
    if (end == std::wstring::npos) end = list.size();
    std::wstring id = list.substr(at, end - at);
    while (!id.empty() && id.front() == L' ') id.erase(0, 1);
    while (!id.empty() && id.back() == L' ') id.pop_back();
    if (id == L"804") return true;
    at = end + 1;
  }
  return false;
}

// The first installed SAPI voice whose language is Chinese (PRC), into `token`; false when
// there is none or SAPI is not there.
bool FindChineseVoice(ComPtr<ISpObjectToken>& token, std::string& missing) {
  ComPtr<ISpObjectTokenCategory> category;
  if (FAILED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                              IID_ISpObjectTokenCategory,
                              reinterpret_cast<void**>(category.Out())))) {
    missing = "SAPI is not installed";
    return false;
  }
  if (FAILED(category->SetId(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices", FALSE))) {
    missing = "SAPI has no voice list";
    return false;
  }
  // Every voice, its language read here: a filter passed to EnumTokens is not applied by
  // every SAPI (Wine's returns its voices whatever is asked).
  ComPtr<IEnumSpObjectTokens> tokens;
  if (FAILED(category->EnumTokens(nullptr, nullptr, tokens.Out())) || !tokens.Get()) {
    missing = "SAPI lists no voice";
    return false;
  }
  for (;;) {
    ComPtr<ISpObjectToken> candidate;
    ULONG fetched = 0;
    if (tokens->Next(1, candidate.Out(), &fetched) != S_OK || fetched == 0) break;
    if (IsChinese(*candidate.Get())) {
      token.Take(candidate);
      return true;
    }
  }
  missing = "no Chinese (zh-CN) SAPI voice installed";
  return false;
}

std::string SapiMissing() {
  ComScope com;
  ComPtr<ISpObjectToken> token;
  std::string missing;
  FindChineseVoice(token, missing);
  return missing;
}

class SapiEngine : public SpeechEngine {
 public:
  std::string Missing() override { return SapiMissing(); }
  void Say(const std::string& utf8_text, const std::filesystem::path& chime,
           const std::string&) override {
    ComScope com;
    ComPtr<ISpObjectToken> token;
    std::string missing;
    if (!FindChineseVoice(token, missing)) throw Error(missing);
    ComPtr<ISpVoice> voice;
    if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                                reinterpret_cast<void**>(voice.Out())))) {
      throw Error("SAPI voice could not be made");
    }
    if (FAILED(voice->SetVoice(token.Get()))) throw Error("the zh-CN voice could not be set");
    if (!chime.empty()) {
      // SPF_IS_FILENAME: SAPI plays the WAV file named by the text.
      const std::wstring file = chime.wstring();
      voice->Speak(file.c_str(), SPF_IS_FILENAME, nullptr);
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(),
                                           static_cast<int>(utf8_text.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()),
                        text.data(), length);
    const HRESULT said = voice->Speak(text.c_str(), SPF_IS_NOT_XML, nullptr);
    if (FAILED(said)) {
      throw Error("SAPI Speak failed (HRESULT " + std::to_string(static_cast<long>(said)) + ")");
    }
  }
};

// On Windows the folder gets the text of every saying (no WAV: SAPI's file output is not
// made here); each saying takes no time.
class TextFileEngine : public SpeechEngine {
 public:
  explicit TextFileEngine(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string Missing() override { return {}; }
  void Say(const std::string& utf8_text, const std::filesystem::path& chime,
           const std::string& stamp) override {
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::string name = stamp + "-p" + std::to_string(GetCurrentProcessId());
    std::ofstream text(folder_ / (name + ".txt"), std::ios::binary | std::ios::trunc);
    text << "text=" << utf8_text << "\nchime=" << chime.string() << "\nstart_ms=" << start
         << "\nend_ms=" << start << "\nduration_ms=0\n";
    if (!text.flush()) throw Error("cannot write " + (folder_ / (name + ".txt")).string());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<SpeechEngine> MakeSystemSpeechEngine() {
  return std::make_unique<SapiEngine>();
}

std::unique_ptr<SpeechEngine> MakeSpeechFileEngine(const std::filesystem::path& folder) {
  return std::make_unique<TextFileEngine>(folder);
}

SpeakerLock::SpeakerLock() {
  mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\triage-display-speech");
}

SpeakerLock::~SpeakerLock() {
  Release();
  if (mutex_) CloseHandle(static_cast<HANDLE>(mutex_));
}

bool SpeakerLock::Take(std::chrono::milliseconds wait) {
  if (held_) return true;
  if (!mutex_) return held_ = true;
  const DWORD result =
      WaitForSingleObject(static_cast<HANDLE>(mutex_), static_cast<DWORD>(wait.count()));
  // An abandoned mutex (its holder died while speaking) is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return held_ = true;
  return false;
}

void SpeakerLock::Release() {
  if (!held_) return;
  held_ = false;
  if (mutex_) ReleaseMutex(static_cast<HANDLE>(mutex_));
}

}  // namespace triage::platform

#endif  // _WIN32
