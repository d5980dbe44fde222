#pragma once
// The record of section FZ of Login.INI that the display windows read: every key under its own
// name, as the settings loader stored and adjusted it. Filled once at start-up (app/his_JK).

#include <array>
#include <cstdint>
#include <string>

namespace triage {

struct FzSettings {
  std::string ZTYS = "clWhite";    // text colour
  std::string BJYS = "$0099CC00";  // background colour
  std::array<std::string, 10> ZSBH{"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};  // ZSBH1…
  std::array<int32_t, 10> XSPH{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};                          // XSPH1…
  std::string MODE = "0";
  std::string FBLAUTO = "Y";
  int32_t FBLX = 800;
  int32_t FBLY = 600;
  int32_t SX = 0;
  int32_t SY = 0;
  std::array<int32_t, 6> SIZE{0, 0, 0, 0, 0, 0};  // SIZE1 … SIZE6
  int32_t INTERVAL = 2000;                        // milliseconds
  int32_t MAX = 4;                                // row bound: at most MAX - 1 queue rows
  std::string YCSJ = "3";
  std::string SFPDZT = "Y";
  std::string SFXSHZ = "0";
  std::string SFXSZS = "N";
  std::string MRXS;  // GBK "明远医院" once loaded
  std::string JZMC;  // filled from the HIS by the first window that finds it empty
  std::string HZMC;
  std::string YSCH;
  std::string BMPDIR = ".\\BMP\\";
  std::string SFDXTYX = "N";
};

}  // namespace triage
