#pragma once
// Speech output of the PC: the engines that say a text (espeak-ng run as a program on POSIX,
// SAPI on Windows, or WAV files written into a folder), and the lock that lets one process at
// a time speak.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace triage::platform {

// Says texts, one at a time, on the calling thread (the speaker's own, never the GUI thread).
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // What keeps the engine from speaking, for the log and check-config ("espeak-ng not found",
  // "no Chinese (zh-CN) SAPI voice"); empty when it can speak. May take a moment: it may start
  // the engine once to ask.
  virtual std::string Missing() = 0;

  // Says `utf8_text` (Mandarin; tone-numbered pinyin in it is read as pinyin) and returns when
  // it has been said; `chime`, when not empty, is a WAV file played before it. `stamp` names
  // the saying where the engine keeps a record of it (the file engine's file names). Raises
  // Error when the engine fails.
  virtual void Say(const std::string& utf8_text, const std::filesystem::path& chime,
                   const std::string& stamp) = 0;
};

// The engine of the platform: espeak-ng (voice cmn-latn-pinyin), found on PATH, playing
// through the sound server or ALSA as espeak-ng does; on Windows SAPI with a zh-CN voice.
std::unique_ptr<SpeechEngine> MakeSystemSpeechEngine();

// Writes each saying as `folder`/STAMP.wav with STAMP.txt beside it (the text, the start time
// and the WAV's length), instead of playing it, and returns after as long as the WAV lasts, as
// if it had been played, so that sayings of several processes keep their turns in time. The
// WAV is made by espeak-ng -w (POSIX) or SAPI's file output (Windows). The folder is made when
// missing.
std::unique_ptr<SpeechEngine> MakeSpeechFileEngine(const std::filesystem::path& folder);

// The PC's one speaker: held while a process speaks, so that the displays of one PC never
// speak over each other. On POSIX an flock on "speech.lock" in the user's runtime folder
// (RuntimeFolder), on Windows the session's named mutex "Local\triage-display-speech"; both
// are let go by the system when their holder dies.
class SpeakerLock {
 public:
  SpeakerLock();
  ~SpeakerLock();
  SpeakerLock(const SpeakerLock&) = delete;
  SpeakerLock& operator=(const SpeakerLock&) = delete;

  // Waits up to `wait` for the lock; true when this process now holds it. A lock that could
  // not be made at all counts as taken at once (the process then speaks unguarded).
  bool Take(std::chrono::milliseconds wait);
  void Release();

 private:
  int fd_ = -1;
  void* mutex_ = nullptr;
  bool held_ = false;
};

// The length of the PCM WAV file at `path` (its data chunk over its byte rate); zero when it
// is no such file.
std::chrono::milliseconds WavDuration(const std::filesystem::path& path);

}  // namespace triage::platform
