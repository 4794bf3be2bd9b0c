#include "ui/controls.h"

#include "platform/object_count.h"
#include "platform/window_class.h"

namespace afk {

namespace {

const char kLabelClass[] = "QuolmarLabel";

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);

DWORD ChildStyle(const ControlRow& row) {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (row.flags & kDisabled) style |= WS_DISABLED;
  if (row.flags & kTabStop) style |= WS_TABSTOP;
  return style;
}

HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// ---- Label ----

void OnPaintLabel(HWND label) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT clip;
  if (GetClipBox(dc, &clip) != NULLREGION && !IsRectEmpty(&clip)) {
    RECT client;
    GetClientRect(label, &client);
    RECT fill;
    if (IntersectRect(&fill, &clip, &client)) FillRect(dc, &fill, FaceBrush());
    HGDIOBJ oldFont = SelectObject(dc, GuiFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kBlack);
    char text[1024];
    const int length = GetWindowTextA(label, text, sizeof text);
    const UINT format = static_cast<UINT>(GetWindowLongPtrA(label, GWLP_USERDATA));
    // No DT_EXPANDTABS: a run of spaces is drawn as that many spaces.
    DrawTextA(dc, text, length, &client, format);
    SelectObject(dc, oldFont);
  }
  EndPaint(label, &ps);
}

LRESULT CALLBACK LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT:
      OnPaintLabel(hwnd);
      return 0;
    case WM_NCDESTROY:
      NoteDestroyed(CountedObject::Window);
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- EditBox ----

// What an edit box adds to the system control: its white brush and the
// control's own window procedure, which it forwards to. The EDIT class is
// the system's, registered nowhere here, and its controls leave
// GWLP_USERDATA to the program: there every edit box holds its
// EditBoxState, from CreateEditBox until EditBoxProc's WM_NCDESTROY.
struct EditBoxState {
  WNDPROC systemProc;
  HBRUSH background;
};

EditBoxState* EditStateOf(HWND edit) {
  return reinterpret_cast<EditBoxState*>(GetWindowLongPtrA(edit, GWLP_USERDATA));
}

int TextHeight(HWND edit, const char* sample, int length) {
  HDC dc = GetDC(edit);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, sample, length, &size);
  SelectObject(dc, oldFont);
  ReleaseDC(edit, dc);
  return size.cy;
}

// The client area shrinks to one line of text, centred in what the system
// gives, so the text line sits in the middle of a box taller than a line.
void CentreTextLine(HWND edit, RECT* client) {
  const int height = TextHeight(edit, "W", 1);
  const int top = client->top + (client->bottom - client->top - height) / 2;
  client->top = top;
  client->bottom = top + height;
}

// The client rectangle in window coordinates.
RECT ClientInWindow(HWND edit) {
  RECT window, client;
  GetWindowRect(edit, &window);
  GetClientRect(edit, &client);
  MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -window.left, -window.top);
  return client;
}

// The strips above and below the text line belong to the frame: paint them
// white before the system draws the sunken edge over the outer pixels.
// Only inside `update`, the region WM_NCPAINT hands over (screen coordinates;
// 1 for the whole frame): the system redraws the edge only there, and a fill
// outside it would wipe the edge where the system does not draw it again.
// Windows hands over part of a frame when part of the box is uncovered, and
// Wine 10 does as the window first shows.
void PaintEditStrips(HWND edit, HBRUSH background, HRGN update) {
  RECT window;
  GetWindowRect(edit, &window);
  const POINT origin = {window.left, window.top};
  OffsetRect(&window, -window.left, -window.top);
  const RECT client = ClientInWindow(edit);
  HDC dc = GetWindowDC(edit);
  if (reinterpret_cast<UINT_PTR>(update) > 1) {
    // A copy: the region stays the caller's, and the system's own painting
    // that follows takes it too.
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(clip, update, nullptr, RGN_COPY);
    OffsetRgn(clip, -origin.x, -origin.y);
    ExtSelectClipRgn(dc, clip, RGN_AND);
    DeleteObject(clip);
  }
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &window, background);
  ReleaseDC(edit, dc);
}

LRESULT CALLBACK EditBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  EditBoxState* state = EditStateOf(hwnd);
  if (state == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  const WNDPROC systemProc = state->systemProc;
  switch (message) {
    case WM_NCCALCSIZE: {
      const LRESULT result = CallWindowProcA(systemProc, hwnd, message, wParam, lParam);
      // Whether wParam is set or not, the first rectangle is the one to fill in.
      CentreTextLine(hwnd, reinterpret_cast<RECT*>(lParam));
      return result;
    }
    case WM_NCPAINT:
      PaintEditStrips(hwnd, state->background, reinterpret_cast<HRGN>(wParam));
      break;
    case WM_NCHITTEST: {
      POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd, &at);
      RECT client;
      GetClientRect(hwnd, &client);
      // The strips and the edge are frame: a click there must not move the caret.
      if (!PtInRect(&client, at)) return HTBORDER;
      break;
    }
    case kReflectedCtlColorEdit: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kBlack);
      SetBkColor(dc, kWhite);
      return reinterpret_cast<LRESULT>(state->background);
    }
    case WM_NCDESTROY:
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc));
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      if (DeleteObject(state->background)) NoteDestroyed(CountedObject::Brush);
      delete state;
      NoteDestroyed(CountedObject::Window);
      return CallWindowProcA(systemProc, hwnd, message, wParam, lParam);
  }
  return CallWindowProcA(systemProc, hwnd, message, wParam, lParam);
}

}  // namespace

// GWLP_USERDATA of a label holds its DrawTextA format, which CreateLabel
// hands over as the creation parameter and WM_NCCREATE stores.
bool RegisterControlClasses() {
  return RegisterToolClass(kLabelClass, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LabelProc);
}

HWND CreateLabel(HWND parent, int id, const ControlRow& row) {
  // Without DT_SINGLELINE a word-wrapped label's text starts at the top.
  const UINT format = (row.flags & kWordWrap) ? DT_NOCLIP | DT_LEFT | DT_WORDBREAK | DT_VCENTER
                                              : DT_NOCLIP | DT_LEFT | DT_SINGLELINE | DT_VCENTER;
  HWND label = CreateWindowExA(0, kLabelClass, row.text, ChildStyle(row), row.left, row.top, row.width,
                               row.height, parent, ChildId(id), GetModuleHandleA(nullptr),
                               reinterpret_cast<void*>(static_cast<UINT_PTR>(format)));
  if (label) NoteCreated(CountedObject::Window);
  return label;
}

HWND CreateEditBox(HWND parent, int id, const ControlRow& row) {
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", row.text,
                              ChildStyle(row) | ES_LEFT | ES_AUTOHSCROLL, row.left, row.top,
                              row.width, row.height, parent, ChildId(id),
                              GetModuleHandleA(nullptr), nullptr);
  if (edit == nullptr) return nullptr;
  HBRUSH background = CreateSolidBrush(kWhite);
  if (background == nullptr) {
    DestroyWindow(edit);
    return nullptr;
  }
  NoteCreated(CountedObject::Brush);
  auto* state = new EditBoxState{nullptr, background};
  SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  state->systemProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditBoxProc)));
  NoteCreated(CountedObject::Window);  // from here on EditBoxProc sees its end

  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), FALSE);
  SendMessageA(edit, EM_LIMITTEXT, 0, 0);  // the window system's maximum
  SendMessageA(edit, EM_SETSEL, 0, 0);
  SendMessageA(edit, EM_SCROLLCARET, 0, 0);

  // A box lower than one line of its font and its edges is made that high.
  const int minimum = TextHeight(edit, "中", 2) + 2 * GetSystemMetrics(SM_CYEDGE);
  const int height = row.height < minimum ? minimum : row.height;
  // Also makes the system ask for the client area again, now with the font.
  SetWindowPos(edit, nullptr, 0, 0, row.width, height,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return edit;
}

HWND CreateButton(HWND parent, int id, const ControlRow& row) {
  HWND button = CreateWindowExA(
      0, "BUTTON", row.text,
      ChildStyle(row) | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE, row.left, row.top,
      row.width, row.height, parent, ChildId(id), GetModuleHandleA(nullptr), nullptr);
  if (button != nullptr) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), TRUE);
  return button;
}

LRESULT ReflectEditColors(HWND edit, HDC dc) {
  return SendMessageA(edit, kReflectedCtlColorEdit, reinterpret_cast<WPARAM>(dc), 0);
}

TextCopy EditBoxText(HWND edit) {
  // The copy asks for the text's length plus one; when no memory can be had
  // for it, the allocator ends the program through the fatal report.
  const int length = GetWindowTextLengthA(edit);
  TextCopy copy{std::unique_ptr<char[]>(new char[static_cast<std::size_t>(length) + 1]), 0};
  const int copied = GetWindowTextA(edit, copy.bytes.get(), length + 1);
  copy.size = copied > 0 ? static_cast<std::size_t>(copied) : 0;
  copy.bytes[copy.size] = '\0';
  return copy;
}

void EnableButton(HWND button, bool enabled) {
  if (button != nullptr) EnableWindow(button, enabled ? TRUE : FALSE);
}

}  // namespace afk
