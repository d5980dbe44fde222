#pragma once
// Qt-side access to a window of the qt backend, for the snapshot and for tests that look at
// pixels or drive Qt directly.

#include <QImage>
#include <QWidget>

#include "ui/Components.h"

namespace triage::ui {

// The widget that shows `window`; nullptr when the window is not on the qt backend.
QWidget* WidgetOf(const Window& window);

// The window's drawable area as the widget paints it (QWidget::grab), after any pending
// layout. Null when the window is not on the qt backend.
QImage GrabWindow(const Window& window);

// Turns the shared text cache off (every window's text then laid out and painted by Qt itself, the
// reference picture) or on again. For tests comparing the two pictures.
void SetTextCacheEnabled(bool on);

}  // namespace triage::ui
