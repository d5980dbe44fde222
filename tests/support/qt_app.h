#pragma once
// The Qt set-up of the tests that paint for real: one set of program arguments for the whole
// process, the Qt screen backend made from them, or a bare QApplication for tests of Qt's own
// painting. Header only: the tests that include it link Qt and the Qt backend themselves.

#include <QApplication>

#include "ui/Application.h"
#include "ui/qt/QtBackend.h"

namespace triage::test {

// Program arguments for Qt, alive as long as the process (Qt keeps references to them).
inline int& QtArgc() {
  static int argc = 1;
  return argc;
}
inline char** QtArgv() {
  static char name[] = "triage-test";
  static char* argv[] = {name, nullptr};
  return argv;
}

// Gives `app` the Qt backend, on the platform QT_QPA_PLATFORM names (offscreen in the tests).
// The QApplication is made at the first call and kept for later ones.
inline void UseQtBackend(ui::Application& app = ui::App()) {
  app.SetBackend(ui::MakeQtBackend(QtArgc(), QtArgv()));
}

// A QApplication for a test that paints with Qt alone, made at the first call.
inline void StartQt() {
  if (!QApplication::instance()) new QApplication(QtArgc(), QtArgv());
}

}  // namespace triage::test
