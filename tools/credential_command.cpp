// triage-tool credential: writes and reads the credential texts installers put into
// FirstLogin.INI and XT_DBMS00, and computes user password digests.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "login/SysLoginCredentials.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tools/commands.h"

namespace triage::tools {

namespace {

const char kUsage[] =
    "usage: triage-tool credential encode --salt SALT [--config DIR]\n"
    "       triage-tool credential digest --number N [--config DIR]\n"
    "       triage-tool credential decode [--reveal] [--config DIR]\n"
    "       triage-tool credential legacy-decode [--reveal] [--config DIR]\n"
    "The secret, password or credential text is read from standard input (one line; a secret\n"
    "typed on a terminal is not echoed). DIR is the folder of Deploy.INI (default: the\n"
    "program's folder).\n";

struct Options {
  std::string command;
  std::optional<std::string> salt;    // UTF-8, as given
  std::optional<std::string> number;  // as given
  std::optional<std::string> config;  // UTF-8, as given
  bool reveal = false;
};

int BadCommandLine(const std::string& why) {
  platform::Print(stderr, "triage-tool credential: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Fills `options` from the arguments; the text of the fault when they are not a valid command.
std::optional<std::string> ParseArgs(const Args& args, Options& options) {
  if (args.empty()) return "a sub-command is required";
  options.command = args[0];
  if (options.command != "encode" && options.command != "digest" && options.command != "decode" &&
      options.command != "legacy-decode") {
    return "unknown sub-command '" + options.command + "'";
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string>* value = nullptr;
    if (arg == "--salt" && options.command == "encode") value = &options.salt;
    if (arg == "--number" && options.command == "digest") value = &options.number;
    if (arg == "--config") value = &options.config;
    if (value) {
      if (*value) return "option " + arg + " given twice";
      if (i + 1 == args.size()) return "option " + arg + " needs a value";
      *value = args[++i];
    } else if (arg == "--reveal" &&
               (options.command == "decode" || options.command == "legacy-decode")) {
      options.reveal = true;
    } else {
      return "unexpected argument '" + arg + "' for " + options.command;
    }
  }
  if (options.command == "encode" && !options.salt) return "encode needs --salt";
  if (options.command == "digest" && !options.number) return "digest needs --number";
  return std::nullopt;
}

bool StdinIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

// Switches terminal echo off for its lifetime (a no-op when standard input is no terminal).
class EchoOff {
 public:
  EchoOff() {
#ifdef _WIN32
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
    active_ = GetConsoleMode(handle_, &saved_) != 0 &&
              SetConsoleMode(handle_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#else
    if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
#endif
  }
  ~EchoOff() {
    if (!active_) return;
#ifdef _WIN32
    SetConsoleMode(handle_, saved_);
#else
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
#ifdef _WIN32
  HANDLE handle_;
  DWORD saved_;
#else
  termios saved_;
#endif
};

// One line of standard input without its line end, as UTF-8. A secret typed on a terminal is
// prompted for on standard error and not echoed.
std::string ReadInputLine(const char* prompt, bool secret) {
  std::string line;
  if (StdinIsTerminal()) {
    platform::Write(stderr, prompt);
    std::fflush(stderr);
    if (secret) {
      EchoOff quiet;
      std::getline(std::cin, line);
      std::fputc('\n', stderr);
    } else {
      std::getline(std::cin, line);
    }
  } else {
    std::getline(std::cin, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The GBK form of terminal text; raises when the text holds characters GBK lacks, which would
// otherwise turn silently into "?".
std::string TerminalToGbk(const std::string& utf8, const char* what) {
  std::string gbk = Utf8ToGbk(utf8);
  if (GbkToUtf8(gbk) != utf8) {
    throw Error(std::string("the ") + what + " holds characters that GBK cannot hold");
  }
  return gbk;
}

// GBK text for the terminal: UTF-8, control bytes written as \xHH so that a wrong key's garbage
// cannot drive the terminal.
std::string GbkForTerminal(std::string_view gbk) {
  std::string shown;
  for (char c : GbkToUtf8(gbk)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// The keys of Deploy.INI in --config's folder, else in the executable's, read when a command
// first needs them (after its input), so that a fault of the input is told first.
DeploySettings KeysOf(const Options& options) {
  return LoadDeploy(options.config ? Utf8ToGbk(*options.config) : platform::SettingsFolder());
}

void PrintSecret(const std::string& secret, bool reveal) {
  if (reveal) {
    platform::Print(stdout, "secret=%s\n", GbkForTerminal(secret).c_str());
  } else {
    platform::Print(stdout, "secret-length=%zu\n", secret.size());
  }
}

int Encode(const Options& options) {
  const std::string salt = TerminalToGbk(*options.salt, "salt");
  if (Trim(salt).size() > 8) throw Error("the salt is longer than 8 bytes");
  const std::string secret = TerminalToGbk(ReadInputLine("Secret: ", true), "secret");
  // The format keeps 24 bytes only; a longer secret would be stored cut and never match.
  if (Trim(secret).size() > 24) throw Error("the secret is longer than 24 bytes");
  platform::Print(stdout, "%s\n", EncodeCredential(salt, secret, KeysOf(options)).c_str());
  return 0;
}

int Digest(const Options& options) {
  const std::string& text = *options.number;
  std::int32_t number = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (fault != std::errc() || end != text.data() + text.size()) {
    return BadCommandLine("--number needs a 32-bit decimal integer");
  }
  const std::string password = TerminalToGbk(ReadInputLine("Password: ", true), "password");
  platform::Print(stdout, "%s\n", UserPasswordDigest(number, password, KeysOf(options)).c_str());
  return 0;
}

int Decode(const Options& options) {
  const std::string text = TerminalToGbk(ReadInputLine("Credential text: ", false), "text");
  std::string salt, secret;
  DecodeCredential(text, salt, secret, KeysOf(options));
  platform::Print(stdout, "salt=%s\n", GbkForTerminal(salt).c_str());
  PrintSecret(secret, options.reveal);
  return 0;
}

int LegacyDecode(const Options& options) {
  const std::string text = TerminalToGbk(ReadInputLine("Legacy text: ", false), "text");
  PrintSecret(DecodeLegacyCredential(text, KeysOf(options)), options.reveal);
  return 0;
}

}  // namespace

int RunCredentialCommand(const Args& args) {
  Options options;
  if (const auto fault = ParseArgs(args, options)) return BadCommandLine(*fault);
  try {
    if (options.command == "encode") return Encode(options);
    if (options.command == "digest") return Digest(options);
    if (options.command == "decode") return Decode(options);
    return LegacyDecode(options);
  } catch (const Error& error) {
    platform::Print(stderr, "triage-tool credential: %s\n", GbkToUtf8(error.Message()).c_str());
    return 1;
  }
}

}  // namespace triage::tools
