#include "app/controller.h"

#include "app/help_window.h"
#include "app/main_window.h"
#include "platform/press_key.h"
#include "platform/win32.h"
#include "rate/rate_to_period.h"
#include "ui/controls.h"
#include "ui/timer.h"
#include "ui/window.h"

namespace afk {

namespace {

const int kAttackKey = 0x41;  // A
const int kPickupKey = 0x20;  // Space

HWND Control(MainControl control) { return ControlWindow(kMainWindow, control); }

// Tells the player which box holds no usable rate, then hands that box the
// focus with its text selected so it can be typed over. Nothing is started.
void RejectRate(MainControl box, const char* message) {
  HWND edit = Control(box);
  SuspendEventDelivery();  // the box takes messages; no click or tick may act meanwhile
  MessageBoxA(GetParent(edit), message, "错误", MB_OK | MB_ICONERROR);
  ResumeEventDelivery();
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
}

}  // namespace

void OnStartClicked() {
  // Both rates are converted before anything changes, so a bad one leaves
  // the tool exactly as it was.
  const std::optional<PeriodMs> attack = RateToPeriod(EditBoxText(Control(kAttackBox)).view());
  if (!attack) {
    RejectRate(kAttackBox, "打怪次数必须是一个不为0的数字！");
    return;
  }
  const std::optional<PeriodMs> pickup = RateToPeriod(EditBoxText(Control(kPickupBox)).view());
  if (!pickup) {
    RejectRate(kPickupBox, "捡物次数必须是一个不为0的数字！");
    return;
  }
  SetPeriod(Control(kAttackTimer), *attack);
  SetPeriod(Control(kPickupTimer), *pickup);
  EnableButton(Control(kStartButton), false);
  EnableButton(Control(kStopButton), true);
}

void OnStopClicked() {
  SetPeriod(Control(kAttackTimer), 0);
  SetPeriod(Control(kPickupTimer), 0);
  EnableButton(Control(kStopButton), false);
  EnableButton(Control(kStartButton), true);
}

void OnAttackTick() { PressKey(kAttackKey); }
void OnPickupTick() { PressKey(kPickupKey); }

void OnHelpClicked() {
  // Whether the window could be opened changes nothing here.
  OpenWindow(kHelpWindow);
}

}  // namespace afk
